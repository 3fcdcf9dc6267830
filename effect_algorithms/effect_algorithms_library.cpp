// Anchor for the effect-algorithm library; each algorithm adds its own folder.
