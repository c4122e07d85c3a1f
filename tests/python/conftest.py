import pytest

import _zentrik


@pytest.fixture(autouse=True)
def _no_thread_cap():
    """Every test starts and ends without a worker-thread cap."""
    _zentrik.set_max_threads(0)
    yield
    _zentrik.set_max_threads(0)
