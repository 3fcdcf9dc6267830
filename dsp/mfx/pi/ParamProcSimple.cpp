/*
 * Applies one block's events to the linked ParamStateSet and leaves two flags for the effect to
 * read. Requests made between calls wait in the pending flags, are taken over at the next call and
 * merge with those of reset events.
 */
#include "mfx/pi/ParamProcSimple.h"

#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/EventTs.h"

namespace mfx
{
namespace pi
{

void ParamProcSimple::handle_msg(const piapi::ProcInfo& proc)
{
    _steady_flag = _steady_pending_flag;
    _clear_flag = _clear_pending_flag;
    // Cleared here so that one request acts on a single block.
    _steady_pending_flag = false;
    _clear_pending_flag = false;

    const int nbr_param = _state_set_ptr->get_nbr_param();
    for (int evt_cnt = 0; evt_cnt < proc._nbr_evt; ++evt_cnt)
    {
        const piapi::EventTs* evt_ptr = proc._evt_arr[evt_cnt];
        if (evt_ptr == nullptr)
        {
            continue;
        }
        switch (evt_ptr->_type)
        {
            case piapi::EventType_RESET:
                _steady_flag |= evt_ptr->_evt._reset._steady_flag;
                _clear_flag |= evt_ptr->_evt._reset._clear_flag;
                break;
            case piapi::EventType_PARAM:
            {
                // The category is not looked at: only global parameters exist.
                const int index = evt_ptr->_evt._param._index;
                if (index >= 0 && index < nbr_param)
                {
                    _state_set_ptr->set_val(index, double(evt_ptr->_evt._param._val));
                }
                break;
            }
            default:
                break;
        }
    }

    // Comes after the event loop so that targets set in this same block are reached at once too,
    // whether they stand before or after the reset event.
    if (_steady_flag)
    {
        _state_set_ptr->jump_all_to_target();
    }
}

} // namespace pi
} // namespace mfx
