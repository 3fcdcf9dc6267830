// Folder helpers (filled in by the foundation work).
