// The curve view's pencils: one grid column at a time from the last pencil position.
#include "KALP_SG_EDITOR_CURVE_GL.h"

void KALP_SG_EDITOR_CURVE_GL::PENCIL_Draw(int x, int y)
{
    last_pencil = { static_cast<float>(x), static_cast<float>(y) };
}
