// Generated with the program's bank units: the stubs of call targets that the
// generator could not resolve. This program has none, so the unit holds no
// code.
