"""Local stand-in for the messaging server, used by the tests and by hand."""
