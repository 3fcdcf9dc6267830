// Anchor for the shapes library; the areas add their sources from sources-*.cmake.
