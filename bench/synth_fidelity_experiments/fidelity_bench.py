"""bench/synth_fidelity (a script, without a .py ending) loaded as a module
for the scripts beside this one: `from fidelity_bench import fidelity`."""
import importlib.machinery
import importlib.util
import os

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'synth_fidelity')
_loader = importlib.machinery.SourceFileLoader('synth_fidelity', _PATH)
fidelity = importlib.util.module_from_spec(importlib.util.spec_from_loader('synth_fidelity', _loader))
_loader.exec_module(fidelity)
