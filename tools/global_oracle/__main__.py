"""Runs the oracle generator as python3 -m global_oracle FAMILY|--list from
tools/ (the same as tools/gen_global_oracle.py)."""
from . import main

main()
