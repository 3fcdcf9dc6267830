/*
 * Declares the parameters and signal connections of the spectral freeze. The constructor fills the
 * writable descriptor set: add_freeze_params supplies the shared freeze controls, then the phasing
 * speed and the two crystalise controls are added, each under its index in the Param enum.
 */
#include "sfreeze/SpectralFreezeDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

namespace mfx::pi::sfreeze
{

namespace
{

using Piecewise = param::TplMapped<param::MapPiecewiseLinLog>;
using param::HelperDispNum;

} // namespace

SpectralFreezeDesc::SpectralFreezeDesc()
    : AlgoDescBase(Param_NBR_ELT, "specfreeze", "Spectral freeze\nSpec freeze\nSpeFrz", { "spectral" })
{
    ParamDescSet& ds = use_desc_set_w();
    algo::add_freeze_params(ds);
    auto& ph =
        ds.add_glob(Param_PHASING, std::make_shared<Piecewise>(0, 20, "Phasing speed\nPhasing spd\nPhasing\nPhase\nPha",
                                                               "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%6.3f"));
    // The control position maps piecewise to Hz: 0.1 gives 0.01, 0.5 gives 1, 0.9 gives 10 and 1
    // gives 20. The first segment starts at 0, where a logarithmic law can't start, so it is
    // declared with false.
    ph.use_mapper().set_first_value(0);
    ph.use_mapper().add_segment(0.1, 0.01, false);
    ph.use_mapper().add_segment(0.5, 1, true);
    ph.use_mapper().add_segment(0.9, 10, true);
    ph.use_mapper().add_segment(1, 20, false);
    ds.add_glob(Param_CRYST_AMT,
                std::make_shared<param::Simple>("Crystalise amount\nCrystalise amt\nCrystalise\nCrystal\nCryst\nCr"));
    ds.add_glob(Param_CRYST_RAD, std::make_shared<param::TplInt>(1, 16, "Crystalise radius", "bins", 0, "%.0f"));
}

// The signal output carries the number of slots playing in both channels (for the freeze machine).
void SpectralFreezeDesc::do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 1;
}

} // namespace mfx::pi::sfreeze
