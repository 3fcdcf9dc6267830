// The twelve built-in curves of the shape browser's factory row, built on demand.
//
// Shapes 0, 1, 4, 5, 10 and 11 are fixed lists of straight segments; 2, 3, 6, 7, 8 and 9 are
// formulas sampled at eight points with one curved segment per eighth. The engine's two-shape
// templates use shape 0 (square) and shape 2 (sine), partly flattened.
#pragma once

class KALP_SHAPE_Store;

// Appends the segments of factory shape `id` (0..11) to `store` without clearing it first; other ids
// append nothing. With `flatten`, every segment of the store then gets y0 = y1 = 0.5 when
// `flattenToHalf`, else 0. A null store does nothing.
void _fill_factory_shape(KALP_SHAPE_Store* store, int id, bool flatten, bool flattenToHalf);

// Value of sampled factory shape `id` at x in 0..1; 0.5 for the ids that are not sampled.
float _get_Factory_Shapes_Y(float x, int id);
