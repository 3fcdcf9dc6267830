/*
 * Declares the parameters of the velvet freeze: the slot parameters first, then grain size and
 * density, each with its range, labels and display format.
 */
#include "vfreeze/VelvetFreezeDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

namespace mfx::pi::vfreeze
{

namespace
{

using Piecewise = param::TplMapped<param::MapPiecewiseLinLog>;
using param::HelperDispNum;

} // namespace

VelvetFreezeDesc::VelvetFreezeDesc()
    : AlgoDescBase(Param_NBR_ELT, "velvetfreeze", "Velvet freeze\nVelv freeze\nVelFrz", { "spectral" })
{
    ParamDescSet& ds = use_desc_set_w();
    algo::add_freeze_params(ds);
    // VelvetFreeze::do_reset sizes its history, scratch and grain buffers for half a second, so
    // raising the 0.5 maximum here means enlarging those as well.
    auto& gs =
        ds.add_glob(Param_GRAIN_SIZE, std::make_shared<Piecewise>(0.03125, 0.5, "Grain size\nGr size\nGSz", "ms",
                                                                  HelperDispNum::Preset_FLOAT_MILLI, 0, "%3.0f"));
    gs.use_mapper().gen_log(4, 2);
    auto& dn = ds.add_glob(Param_DENSITY, std::make_shared<Piecewise>(4, 64, "Density\nDens\nDns", "",
                                                                      HelperDispNum::Preset_FLOAT_STD, 0, "%4.1f"));
    dn.use_mapper().gen_log(4, 2);
}

} // namespace mfx::pi::vfreeze
