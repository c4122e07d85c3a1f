import pytest

import _zentrik as z

UNSUPPORTED = "Unsupported search strategy: "


@pytest.mark.parametrize(
    "search, outcome",
    [
        ("L2NS", "randomized"),  # default strategy
        ("L2NS-ADAPT", "adaptive"),  # adaptive sizes from the block
        ("L2NS8", 8),  # fixed size
        ("L2NS 7", 7),  # leading blank skipped by the number reader
        ("L2NS5x", 5),  # trailing characters ignored
        ("L2NS0", (RuntimeError, "L2NS fixed batch size must be positive")),  # zero size
        ("L2NS-3", (RuntimeError, "L2NS fixed batch size must be positive")),  # negative size
        ("L2NS-ADAPTIVE", (ValueError, "stoi")),  # no digits
        ("L2NS-ADAPTx", (ValueError, "stoi")),  # adaptive name with more characters
        ("L2NSx", (ValueError, "stoi")),  # no digits
        ("L2NS99999999999", (IndexError, "stoi")),  # beyond the int range
        ("l2ns", (RuntimeError, UNSUPPORTED + "l2ns")),  # case-sensitive
        ("NS", (RuntimeError, UNSUPPORTED + "NS")),  # too short
        ("", (RuntimeError, UNSUPPORTED)),  # empty name
    ],
)
def test_resolve_l2ns_config(search, outcome):
    """Each strategy name resolves to its settings or raises its error; the config is unchanged."""
    config = z.SolverConfig()
    config.search = search
    config.l2ns.randomize_destroy_size = outcome != "randomized"
    config.l2ns.min_destroy_size = 4
    if isinstance(outcome, tuple):
        error, message = outcome
        with pytest.raises(error) as info:
            z.resolve_l2ns_config(config)
        assert str(info.value) == message
    else:
        resolved = z.resolve_l2ns_config(config=config)
        assert isinstance(resolved, z.L2NSConfig)
        assert resolved.randomize_destroy_size is (outcome == "randomized")
        assert resolved.min_destroy_size == 4
        size = outcome if isinstance(outcome, int) else None
        assert resolved.adaptive_min_destroy_size == (size or 2)
        assert resolved.adaptive_max_destroy_size == (size or 10)
    assert config.search == search
    assert config.l2ns.randomize_destroy_size is (outcome != "randomized")
    assert config.l2ns.adaptive_min_destroy_size == 2


def test_resolve_returns_an_independent_record():
    """The resolved record owns its values: changing it leaves the config alone."""
    config = z.SolverConfig()
    resolved = z.resolve_l2ns_config(config)
    resolved.max_destroy_size = 3
    assert config.l2ns.max_destroy_size == 50
    with pytest.raises(TypeError):
        z.resolve_l2ns_config(z.L2NSConfig())
