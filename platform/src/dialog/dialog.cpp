// Dialogs: the state shared with the rendering, the owner's calls, and the
// choice of rendering.
#include "hcyplat/dialog.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "dialog_internal.h"
#include "hcyplat/window.h"

namespace plat {
namespace {

// Rendering that Create uses when a dialog's options ask for Automatic; atomic so it can be set
// from any thread while other threads create dialogs.
std::atomic<DialogRendering> g_defaultRendering{DialogRendering::Automatic};

// Every dialog's core while its Dialog lives, oldest first.
struct Registry {
    // Guards `cores`; in this file it is held only while the list is copied or changed, never
    // together with a core's own `mu`.
    std::mutex mu;
    // Weak, so the registry never keeps a core alive; entries whose core has gone are skipped by
    // OpenDialogs and purged when any Dialog is destroyed.
    std::vector<std::weak_ptr<Dialog::Core>> cores;
};
Registry& Dialogs() {
    static auto* registry = new Registry;  // never destroyed: dialogs may outlive statics
    return *registry;
}

// The row of `rows` whose first cell is `key`, or -1.
int FindRow(const std::vector<DialogRow>& rows, const std::string& key) {
    // Linear scan, skipping empty rows; with duplicate keys the first match wins, so rows
    // {{"a"},{},{"b"},{"b"}} and key "b" give 2.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].empty() && rows[i][0] == key) return static_cast<int>(i);
    return -1;
}

// Out-of-range rows, including -1 for "no selection", and rows with no cells all give the empty
// string.
std::string FirstCell(const dialog::ListState& list, int row) {
    if (row < 0 || row >= static_cast<int>(list.rows.size()) || list.rows[row].empty()) return {};
    return list.rows[row][0];
}

}  // namespace

// Only dialogs created afterwards see the new value; existing ones keep the backend they were
// given.
void SetDefaultDialogRendering(DialogRendering rendering) { g_defaultRendering = rendering; }

namespace {

// The process's open dialogs, oldest first, with their states.
std::vector<std::pair<std::shared_ptr<Dialog::Core>, dialog::DialogState>> OpenDialogs() {
    // Strong references are taken under the registry lock, and the states are snapshotted after it
    // is released, so a core's lock is never taken inside the registry's.
    std::vector<std::shared_ptr<Dialog::Core>> cores;
    {
        std::lock_guard lock(Dialogs().mu);
        for (const auto& weak : Dialogs().cores)
            if (auto core = weak.lock()) cores.push_back(std::move(core));
    }
    std::vector<std::pair<std::shared_ptr<Dialog::Core>, dialog::DialogState>> open;
    for (auto& core : cores) {
        dialog::DialogState state = core->Snapshot();
        // Closed dialogs are left out even while their Dialog still lives, so indexes count open
        // dialogs only and can shift between calls.
        if (state.open) open.emplace_back(std::move(core), std::move(state));
    }
    return open;
}

}  // namespace

// One text rendering per open dialog, in the same oldest-first order as the indexes
// ChooseOpenDialogRow and OpenDialogRendering take.
std::vector<std::string> OpenDialogTexts() {
    std::vector<std::string> texts;
    for (const auto& [core, state] : OpenDialogs())
        texts.push_back(dialog::RenderText(core->layout, state));
    return texts;
}

bool ChooseOpenDialogRow(std::size_t index, int row) {
    const auto open = OpenDialogs();
    if (index >= open.size()) return false;
    const auto& [core, state] = open[index];
    // Only the first list in the state's iteration order can be chosen from; a dialog with no list
    // yields false.
    if (state.lists.empty()) return false;
    const auto& [listId, list] = *state.lists.begin();
    // -1 passes through to the backend, as does any row of the snapshot's list; the range is
    // checked against the snapshot, not against the live rows.
    if (row < -1 || row >= static_cast<int>(list.rows.size())) return false;
    core->backend->choose(core, listId, row);
    return true;
}

// nullopt when `index` is past the open dialogs.
std::optional<DialogRendering> OpenDialogRendering(std::size_t index) {
    const auto open = OpenDialogs();
    if (index >= open.size()) return std::nullopt;
    return open[index].first->backend->rendering;
}

// Controls with id 0 get no state, so every setter and getter ignores them; all other ids get an
// entry in exactly one or two of the maps.
Dialog::Core::Core(DialogLayout layoutIn, DialogNotice noticeIn)
    : layout(std::move(layoutIn)), notice(noticeIn) {
    for (const DialogControl& c : layout.controls) {
        if (c.id == 0) continue;
        switch (c.kind) {
        // operator[] creates a default list state with no rows.
        case DialogControlKind::List: state.lists[c.id]; break;
        // A check box starts unchecked and also keeps its caption in `texts`, so SetText works on
        // it.
        case DialogControlKind::CheckBox:
            state.checks[c.id] = false;
            state.texts[c.id] = c.text;
            break;
        default: state.texts[c.id] = c.text; break;
        }
    }
}

// Id 0 always gives null, matching the constructor, which keeps no state for it; otherwise the
// first control with that id wins.
const DialogControl* Dialog::Core::Find(int id) const {
    if (id == 0) return nullptr;
    for (const DialogControl& c : layout.controls)
        if (c.id == id) return &c;
    return nullptr;
}

dialog::DialogState Dialog::Core::Snapshot() const {
    std::lock_guard lock(mu);
    return state;
}

// Precondition: `lock` holds `mu`, and it is released here, so callers must not touch `state`
// afterwards. The queue keeps at most kDialogEventLimit events by dropping the oldest. Waiters are
// notified and the window posted only after unlocking, so their handlers can take `mu` at once.
void Dialog::Core::Announce(std::unique_lock<std::mutex>& lock, DialogEvent event) {
    if (events.size() >= kDialogEventLimit) events.pop_front();
    events.push_back(event);
    lock.unlock();
    eventCv.notify_all();
    // Only the event's kind travels in lParam; its details are read from the queue with NextEvent
    // or WaitEvent.
    if (notice.window != 0)
        PostMessage(notice.window, notice.message, notice.wParam, static_cast<LPARAM>(event.kind));
}

// The rendering names a row by its first cell, not its index, so a row is found again after
// SetRows reorders the list; an unknown key selects -1, as does `none`.
void Dialog::Core::UserChoose(int listId, const std::string& key, bool none) {
    std::unique_lock lock(mu);
    auto it = state.lists.find(listId);
    if (!state.open || it == state.lists.end()) return;
    const int row = none ? -1 : FindRow(it->second.rows, key);
    // No event when the selection does not change, so choosing the current row twice announces
    // once.
    if (row == it->second.selected) return;
    it->second.selected = row;
    Announce(lock, {DialogEvent::Kind::Selected, listId, row});
}

// nullopt toggles the box, a value sets it; unlike UserChoose, it announces even when the value
// equals the current one.
void Dialog::Core::UserCheck(int id, std::optional<bool> checked) {
    std::unique_lock lock(mu);
    auto it = state.checks.find(id);
    if (!state.open || it == state.checks.end()) return;
    it->second = checked.value_or(!it->second);
    Announce(lock, {DialogEvent::Kind::Checked, id, it->second ? 1 : 0});
}

// `control` becomes the event's id; only the first close of an open dialog announces.
void Dialog::Core::UserClose(int control) {
    std::unique_lock lock(mu);
    if (!state.open) return;
    state.open = false;
    Announce(lock, {DialogEvent::Kind::Closed, control, 0});
}

Dialog::Dialog(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Automatic resolves to the process default; Text uses the text backend directly; any other
// rendering tries the window backend's open and falls back to text when it fails.
std::unique_ptr<Dialog> Dialog::Create(DialogLayout layout, DialogOptions options) {
    auto core = std::make_shared<Core>(std::move(layout), options.notice);
    DialogRendering wanted = options.rendering;
    if (wanted == DialogRendering::Automatic) wanted = g_defaultRendering.load();
    core->backend = &dialog::TextBackend();
    if (wanted != DialogRendering::Text) {
        core->backend = &dialog::WindowBackend();
        if (!core->backend->open(core)) core->backend = &dialog::TextBackend();
    }
    {
        std::lock_guard lock(Dialogs().mu);
        // Registered only after the backend is chosen, so OpenDialogs never sees a core without
        // one.
        Dialogs().cores.push_back(core);
    }
    return std::unique_ptr<Dialog>(new Dialog(std::move(core)));
}

// Unregistering first keeps OpenDialogs from reaching this core while it closes; expired entries
// of other dialogs are purged in the same pass.
Dialog::~Dialog() {
    {
        std::lock_guard lock(Dialogs().mu);
        std::erase_if(Dialogs().cores, [&](const std::weak_ptr<Core>& weak) {
            return weak.expired() || weak.lock() == core_;
        });
    }
    // Close runs before release, so an open dialog gets the backend's close call first; it queues
    // no Closed event.
    Close();
    core_->backend->release(core_);
}

DialogRendering Dialog::Rendering() const { return core_->backend->rendering; }
const DialogLayout& Dialog::Layout() const { return core_->layout; }

void Dialog::SetText(int id, std::string text) { SetTexts({{id, std::move(text)}}); }

// Ids without a text entry (lists, id 0, unknown ids) and unchanged texts are skipped; the backend
// is told once, outside the lock, and only if something changed.
void Dialog::SetTexts(std::vector<std::pair<int, std::string>> texts) {
    bool changed = false;
    {
        std::lock_guard lock(core_->mu);
        for (auto& [id, text] : texts) {
            auto it = core_->state.texts.find(id);
            if (it == core_->state.texts.end() || it->second == text) continue;
            it->second = std::move(text);
            changed = true;
        }
    }
    if (changed) core_->backend->changed(core_);
}

// An unknown list id returns without telling the backend. The selection follows its key: with row
// 2 "b" selected and new rows {{"b"},{"a"}} it becomes 0, and if "b" is gone, -1; no selection
// stays -1.
void Dialog::SetRows(int listId, std::vector<DialogRow> rows) {
    {
        std::lock_guard lock(core_->mu);
        auto it = core_->state.lists.find(listId);
        if (it == core_->state.lists.end()) return;
        dialog::ListState& list = it->second;
        // The key comes from the old rows, before they are replaced.
        const std::string key = FirstCell(list, list.selected);
        list.selected = list.selected < 0 ? -1 : FindRow(rows, key);
        list.rows = std::move(rows);
    }
    // The backend is told even when the new rows equal the old ones.
    core_->backend->changed(core_);
}

// Unknown ids and unchanged values return without telling the backend; owner changes never queue
// events.
void Dialog::SetChecked(int id, bool checked) {
    {
        std::lock_guard lock(core_->mu);
        auto it = core_->state.checks.find(id);
        if (it == core_->state.checks.end() || it->second == checked) return;
        it->second = checked;
    }
    core_->backend->changed(core_);
}

// False both for an unchecked box and for an id that is not a check box.
bool Dialog::Checked(int id) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.checks.find(id);
    return it != core_->state.checks.end() && it->second;
}

std::string Dialog::Text(int id) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.texts.find(id);
    return it == core_->state.texts.end() ? std::string() : it->second;
}

std::vector<DialogRow> Dialog::Rows(int listId) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.lists.find(listId);
    return it == core_->state.lists.end() ? std::vector<DialogRow>() : it->second.rows;
}

int Dialog::SelectedRow(int listId) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.lists.find(listId);
    // -1 both for an unknown list and for no selection.
    return it == core_->state.lists.end() ? -1 : it->second.selected;
}

std::string Dialog::SelectedRowText(int listId) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.lists.find(listId);
    return it == core_->state.lists.end() ? std::string()
                                          : FirstCell(it->second, it->second.selected);
}

bool Dialog::IsOpen() const {
    std::lock_guard lock(core_->mu);
    return core_->state.open;
}

// A second Close, or one after the user closed the dialog, returns early, so the backend's close
// runs at most once and only for a dialog still open.
void Dialog::Close() {
    {
        std::lock_guard lock(core_->mu);
        if (!core_->state.open) return;
        core_->state.open = false;
    }
    core_->backend->close(core_);
}

// Forwarded unchecked; any resulting state change and event come back through the core's User*
// calls.
void Dialog::Choose(int listId, int row) { core_->backend->choose(core_, listId, row); }
void Dialog::Click(int id) { core_->backend->click(core_, id); }
void Dialog::CloseBox() { core_->backend->closeBox(core_); }

// Never blocks; events come out oldest first.
bool Dialog::NextEvent(DialogEvent& out) {
    std::lock_guard lock(core_->mu);
    if (core_->events.empty()) return false;
    out = core_->events.front();
    core_->events.pop_front();
    return true;
}

bool Dialog::WaitEvent(DialogEvent& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(core_->mu);
    // Returns at once when an event is already queued; the predicate guards against spurious
    // wake-ups, and false means the timeout passed with the queue still empty.
    if (!core_->eventCv.wait_for(lock, timeout, [&] { return !core_->events.empty(); }))
        return false;
    out = core_->events.front();
    core_->events.pop_front();
    return true;
}

std::string Dialog::RenderText() const {
    // Renders from a snapshot, so the core's lock is not held while the text is built.
    return dialog::RenderText(core_->layout, core_->Snapshot());
}

std::optional<DialogRowsShown> Dialog::ShownRows(int listId,
                                                 std::chrono::milliseconds timeout) const {
    return core_->backend->shownRows(core_, listId, timeout);
}

std::optional<DialogImage> Dialog::CaptureImage(Capture how,
                                                std::chrono::milliseconds timeout) const {
    return core_->backend->capture(core_, how, timeout);
}

}  // namespace plat
