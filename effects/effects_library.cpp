// Anchor for the own-effects library.
