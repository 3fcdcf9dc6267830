/*
 * Creates the evaluator on first use; later calls return the same pointer.
 */
#include "shape_test_util.h"

#include "fast_Bezier.h"

#include <memory>

namespace shape_test
{
fast_Bezier* evaluator()
{
    static const std::unique_ptr<fast_Bezier> instance = std::make_unique<fast_Bezier>();
    return instance.get();
}
} // namespace shape_test
