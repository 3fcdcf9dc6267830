// Indexed preferences (filled in by the foundation work).
