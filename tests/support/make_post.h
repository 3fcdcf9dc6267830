// Posts as the editor sends them to the engine: flag 1 and the fields a command reads.
#pragma once

#include "command_post.h"

namespace tessmar_test
{

inline POST_RECORD* make_post(int code, int e = 0, int f = 0, int g = 0, float val1 = 0.0f)
{
    auto* p = new POST_RECORD();
    p->flag = 1;
    p->code = code;
    p->e = e;
    p->f = f;
    p->g = g;
    p->val1 = val1;
    return p;
}

inline POST_RECORD* make_sg_post(int code, int a, int b, int c, int d, int e = 0, int f = 0, float val1 = 0.0f)
{
    auto* p = make_post(code, e, f, 0, val1);
    p->a = a;
    p->b = b;
    p->c = c;
    p->d = d;
    return p;
}

} // namespace tessmar_test
