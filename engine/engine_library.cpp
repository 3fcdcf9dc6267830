// Anchor for the engine library; the areas add their sources from sources-*.cmake.
