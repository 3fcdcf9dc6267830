// Anchor for the editor library.
