// Test access to the panel: how tests, benchmarks and the editor host look inside it. They read
// what the panel keeps between events, record by record, and set up a gesture's middle, a fade or a
// mark through the helpers below, each named for what it stands for. The editor never does; it uses
// the panel's public interface.
#pragma once

#include "panel/KALP_OPENGL_FINAL_FX.h"

struct PanelAccess
{
    using Panel = KALP_OPENGL_FINAL_FX;

    // ---- what the panel keeps, read-only ----
    static const tessmar::panel::ElementList& model(const Panel& p) noexcept { return p.model; }
    static tessmar::panel::ElementList& model(Panel& p) noexcept { return p.model; }
    static const tessmar::panel::VisualLinks& links(const Panel& p) noexcept { return p.links; }
    static tessmar::panel::VisualLinks& links(Panel& p) noexcept { return p.links; }
    static const tessmar::panel::MasterModules& masters(const Panel& p) noexcept { return p.masters; }
    static tessmar::panel::MasterModules& masters(Panel& p) noexcept { return p.masters; }
    static const tessmar::panel::HideShow& hide_show(const Panel& p) noexcept { return p.hide_show; }
    static tessmar::panel::HideShow& hide_show(Panel& p) noexcept { return p.hide_show; }
    static const tessmar::panel::VisualiserSlots& visualiser(const Panel& p) noexcept { return p.visualiser; }
    static tessmar::panel::VisualiserSlots& visualiser(Panel& p) noexcept { return p.visualiser; }
    static const tessmar::panel::PressOverlay& overlay(const Panel& p) noexcept { return p.overlay; }
    static tessmar::panel::PressOverlay& overlay(Panel& p) noexcept { return p.overlay; }
    static const tessmar::panel::DisplayHandles& displays(const Panel& p) noexcept { return p.displays; }
    static tessmar::panel::DisplayHandles& displays(Panel& p) noexcept { return p.displays; }
    static const tessmar::panel::PressState& press(const Panel& p) noexcept { return p.press; }
    static tessmar::panel::PressState& press(Panel& p) noexcept { return p.press; }
    static const tessmar::panel::KnobDrag& knob_drag(const Panel& p) noexcept { return p.knob_drag; }
    static tessmar::panel::KnobDrag& knob_drag(Panel& p) noexcept { return p.knob_drag; }
    static const tessmar::panel::PointerHints& hints(const Panel& p) noexcept { return p.hints; }
    static tessmar::panel::PointerHints& hints(Panel& p) noexcept { return p.hints; }
    static const tessmar::panel::AboutBox& about(const Panel& p) noexcept { return p.about; }
    static tessmar::panel::AboutBox& about(Panel& p) noexcept { return p.about; }
    static const tessmar::panel::PanelClock& clock(const Panel& p) noexcept { return p.clock; }
    static tessmar::panel::PanelClock& clock(Panel& p) noexcept { return p.clock; }
    static const tessmar::panel::PanelFades& fades(const Panel& p) noexcept { return p.fades; }
    static tessmar::panel::PanelFades& fades(Panel& p) noexcept { return p.fades; }
    static const tessmar::panel::KnobFades& knob_fades(const Panel& p) noexcept { return p.knob_fades; }
    static tessmar::panel::KnobFades& knob_fades(Panel& p) noexcept { return p.knob_fades; }
    static const tessmar::panel::MenuRequests& menus(const Panel& p) noexcept { return p.menus; }
    static tessmar::panel::MenuRequests& menus(Panel& p) noexcept { return p.menus; }
    static const tessmar::panel::LockMarks& locks(const Panel& p) noexcept { return p.locks; }
    static tessmar::panel::LockMarks& locks(Panel& p) noexcept { return p.locks; }
    static const tessmar::panel::MidiLearn& midi_learn(const Panel& p) noexcept { return p.midi_learn; }
    static tessmar::panel::MidiLearn& midi_learn(Panel& p) noexcept { return p.midi_learn; }
    static const tessmar::panel::RedrawMarks& marks(const Panel& p) noexcept { return p.marks; }
    static tessmar::panel::RedrawMarks& marks(Panel& p) noexcept { return p.marks; }
    static const tessmar::panel::PaintStage& stage(const Panel& p) noexcept { return p.stage; }
    static tessmar::panel::PaintStage& stage(Panel& p) noexcept { return p.stage; }
    static const tessmar::panel::LiveValues& live_values(const Panel& p) noexcept { return p.live_values; }
    static tessmar::panel::LiveValues& live_values(Panel& p) noexcept { return p.live_values; }
    static const tessmar::panel::EngineReports& engine(const Panel& p) noexcept { return p.engine; }
    static tessmar::panel::EngineReports& engine(Panel& p) noexcept { return p.engine; }
    static const tessmar::panel::HostLinks& host_links(const Panel& p) noexcept { return p.host_links; }
    static tessmar::panel::HostLinks& host_links(Panel& p) noexcept { return p.host_links; }
    static const tessmar::panel::HelpLine& help(const Panel& p) noexcept { return p.help; }
    static tessmar::panel::HelpLine& help(Panel& p) noexcept { return p.help; }
    static const tessmar::panel::PanelPreferences& prefs(const Panel& p) noexcept { return p.prefs; }
    static tessmar::panel::PanelPreferences& prefs(Panel& p) noexcept { return p.prefs; }

    // ---- the ring the panel timer drains ----
    static bool push_ring_message(Panel& p, FINAL_FX_OPENGL_RING_MESSAGE* m) noexcept { return p.post_ring.push(m); }
    static uint64_t ring_messages_read(const Panel& p) noexcept { return p.post_ring.RING_Read.load(); }
    static void drain_ring(Panel& p) { p.post_ring.drain(p, p.element_count()); }
};
