// The shared library carries the whole of eis_core; this unit only gives the
// target a source of its own.
