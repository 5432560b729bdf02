// The edit cycle's commands of the online window: open (21300, 5136), read-only open
// (5138), send (21302, 5137) and force release (5139), each over the qualifying rows of the
// selection in one progress run.

#include "SharedFileListDialog.h"

#include "FileListCtrl.h"

#include "app/SharedGuiSystem.h"
#include "core/AppState.h"
#include "core/FileStates.h"
#include "core/Messages.h"
#include "core/Strings.h"
#include "files/AppAssociation.h"
#include "files/LocalFileManager.h"
#include "files/SharedFileManager.h"
#include "folders/WorkspaceRecord.h"
#include "ui/dialogs/SharedFileOpenWithDialog.h"
#include "ui/toolkit/KeyboardState.h"
#include "ui/toolkit/ModalRun.h"

#include <memory>
#include <vector>

namespace {

// Run texts go to BeginProgress and row texts go to ComposeMessage with the row's file name; the
// last three are questions or notices.
constexpr int kOpenRun = 18199;     // "開いています..."
constexpr int kShowRun = 18205;     // "表示しています..."
constexpr int kSendRun = 18200;     // "送信しています..."
constexpr int kReleaseRun = 18378;  // "強制解除しています..."
constexpr int kOpenRow = 18210;     // "「%s」を開いています..."
constexpr int kSendRow = 18211;     // "「%s」を送信しています..."
constexpr int kReleaseRow = 18379;  // "「%s」のロックを強制解除しています..."
constexpr int kReadOnlyAsk = 18377; // reading only: changes are not kept
constexpr int kReleaseAsk = 18262;  // the edit is thrown away
constexpr int kMayNotEdit = 18250;  // opened read-only instead

} // namespace

// Keeps the selection's order and drops every selected record that is not a CSharedFileRecord, so
// the result can be shorter than selectedRecords().
QList<CSharedFileRecord *> CSharedFileListDialog::SelectedShared() const
{
    QList<CSharedFileRecord *> rows;
    for (CFileRecord *row : m_list->selectedRecords()) {
        if (auto *shared = dynamic_cast<CSharedFileRecord *>(row))
            rows << shared;
    }
    return rows;
}

// All three tests ask the local cache by workspace id and file name. With no shared file manager
// or no cache, the probe stays default-constructed and is returned as it is.
SLocalProbe CSharedFileListDialog::LocalProbe() const
{
    SLocalProbe probe;
    CSharedFileManager *files = m_gui.sharedFiles();
    CLocalFileManager *cache = files ? files->local() : nullptr;
    if (!cache)
        return probe;
    // False when the cache has no record of the file; otherwise whether its stored copy is in use.
    probe.storedInUse = [cache](const CSharedFileRecord &row) {
        const CLocalFileRecord *local = cache->FindLocal(row.workspaceId, row.FileName());
        return local && IsFileInUse(local->storedPath);
    };
    probe.workingExists = [cache](const CSharedFileRecord &row) {
        SFileStates states;
        cache->QueryWorkingCopy(row.workspaceId, row.FileName(), SFileStates::Exists, states);
        return states.exists;
    };
    probe.workingInUse = [cache](const CSharedFileRecord &row) {
        return IsFileInUse(cache->WorkingCopyPath(row.workspaceId, row.FileName()));
    };
    return probe;
}

// Builds a fresh probe and reads the current selection on every call, so each rule and handler
// sees the selection as it stands at that moment.
QList<CSharedFileRecord *> CSharedFileListDialog::Qualified(ERowSet set,
                                                            EOpenRightTest openTest) const
{
    const SLocalProbe probe = LocalProbe();
    return RowQualification::Collect(set, SelectedShared(), m_rights, openTest, &probe);
}

// Returns false at once for no rows, with no progress and no refresh. Otherwise it returns true
// when no row failed, including a run the user cancelled part way.
bool CSharedFileListDialog::RunRows(int runText, int rowText,
                                    const QList<CSharedFileRecord *> &rows, bool goOnAfterFailure,
                                    const std::function<bool(CSharedFileRecord &)> &perRow)
{
    if (rows.isEmpty())
        return false;
    // A refresh may replace the list's records while the run goes on: it works on copies.
    std::vector<std::unique_ptr<CSharedFileRecord>> taken;
    for (const CSharedFileRecord *row : rows) {
        taken.push_back(std::make_unique<CSharedFileRecord>());
        taken.back()->CopyFrom(*row);
    }
    BeginProgress(runText, 100);
    CBizProgressAttach attach(m_gui, progressHandler());
    int done = 0;
    bool failed = false;
    for (size_t i = 0; i < taken.size(); ++i) {
        CSharedFileRecord &row = *taken[i];
        // perRow gets the copy, while the original pointer is used only to find and select the row
        // in the list. A row that is no longer shown gives a negative index and is not selected.
        const int shown = m_list->fileModel()->RowOf(rows.at(qsizetype(i)));
        if (shown >= 0)
            m_list->SelectRow(shown, true);
        SetProgressText(detail::ComposeMessage(rowText, row.FileName()));
        SetPosition(0);
        if (perRow(row))
            ++done;
        else
            failed = true;
        // With goOnAfterFailure false, the first failing row ends the run. Cancelling is checked
        // only after a row, so the current row always finishes.
        if (failed && !goOnAfterFailure)
            break;
        if (progressHandler()->isCancelled())
            break;
    }
    EndProgress(failed);
    // The loop runs at least one row, which sets done or failed, so every non-empty run posts a
    // refresh.
    if (done > 0 || failed)
        PostRefresh(true, true, m_list);
    return !failed;
}

// Modifiers decide the path. Ctrl+Shift opens the cache folder, unless support mode adds Alt,
// which opens without launching. Ctrl without Shift and one openable row goes to Open With. A
// single subfolder row navigates into it.
void CSharedFileListDialog::OpenRows()
{
    const Qt::KeyboardModifiers held = HeldModifiers();
    const bool shiftCtrl = (held & Qt::ShiftModifier) && (held & Qt::ControlModifier);
    // Support mode's no-launch open: Ctrl+Shift+Alt (left and right keys look alike here).
    const bool noLaunch = IsSupportMode() && shiftCtrl && (held & Qt::AltModifier);
    if (!noLaunch && shiftCtrl) {
        OnCommand(MainId::OpenCacheFolder);
        return;
    }
    if (!noLaunch && (held & Qt::ControlModifier)
        && Qualified(ERowSet::Openable, EOpenRightTest::None).size() == 1) {
        OpenRowWith();
        return;
    }
    const QList<CFileRecord *> selected = m_list->selectedRecords();
    if (selected.size() == 1 && selected.first()->folderItem) {
        NavigateToFolder(selected.first()->folderItem->id, false);
        return;
    }
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::Openable, EOpenRightTest::None);
    // Several rows in send mode do nothing, as OpenMenuEnabled also rules.
    if (rows.isEmpty() || (m_sendMode && rows.size() > 1))
        return;
    // A type that is only viewed is not opened: it is saved where the user says.
    if (rows.size() == 1 && rows.first()->viewOnlyType) {
        CSharedFileRecord row;
        row.CopyFrom(*rows.first());
        DownloadOneFile(row);
        return;
    }
    RunRows(kOpenRun, kOpenRow, rows, false, [&](CSharedFileRecord &row) {
        bool refresh = false;
        // Reached only in a run of several rows; each view-only row gets its own save dialog.
        if (row.viewOnlyType)
            return DownloadOneFile(row);
        // Without the edit right in the row's folder, the user is told and the file opens
        // read-only instead; that open counts as the row's result.
        if (!RowQualification::MayEditIn(RowQualification::FolderOf(row), m_rights)) {
            ShowInfoMessage(kMayNotEdit);
            return m_gui.OpenReadOnly(row.workspaceId, row.path, &refresh);
        }
        return m_gui.OpenForEditing(row.workspaceId, row.path, nullptr, noLaunch, &refresh);
    });
}

// Goes on only for exactly one qualifying row. After the chosen program opens the file, a second
// dialog offers to send what it saved. The send callback runs its own progress and posts a refresh
// whether or not the send worked.
void CSharedFileListDialog::OpenRowWith()
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::Openable, EOpenRightTest::None);
    if (rows.size() != 1)
        return;
    CSharedFileRecord row;
    row.CopyFrom(*rows.first());
    int preselected = -1;
    const QList<SAppChoice> choices
        = m_gui.AppChoices(LookupAppAssociation(row.extension).desktopId, &preselected);
    const QString folderPath = m_gui.PathText(row.workspaceId);
    using D = CSharedFileOpenWithDialog;
    D choose(D::EStep::Choose, folderPath, row.FileName(), choices, preselected, this);
    // A negative chosen index is handled like a cancel.
    if (RunModal(choose) != QDialog::Accepted || choose.chosenIndex() < 0)
        return;
    const SAppChoice app = choices.at(choose.chosenIndex());
    bool opened = false;
    RunRows(kOpenRun, kOpenRow, rows, false, [&](CSharedFileRecord &current) {
        bool refresh = false;
        opened = m_gui.OpenForEditing(current.workspaceId, current.path, &app, false, &refresh);
        return opened;
    });
    if (!opened)
        return;
    // Once the program is closed, 送信 sends what it saved, with what it wrote beside it.
    D send(D::EStep::SendAfter, folderPath, row.FileName(), {app}, 0, this);
    send.SetSend([&] {
        BeginProgress(kSendRun, 100);
        CBizProgressAttach attach(m_gui, progressHandler());
        SetProgressText(detail::ComposeMessage(kSendRow, row.FileName()));
        bool refresh = false;
        const bool sent
            = m_gui.SendWithRelatedData(row.workspaceId, row.path, true, false, nullptr, &refresh);
        EndProgress(!sent);
        PostRefresh(true, true, m_list);
        return sent;
    });
    RunModal(send);
}

void CSharedFileListDialog::OpenRowsReadOnly()
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::ReadOnlyOpenable);
    if (rows.isEmpty() || (m_sendMode && rows.size() > 1))
        return;
    // The question comes after the rows qualify, so it is never asked for an empty or refused
    // selection.
    if (AskYesNo(kReadOnlyAsk) != IDYES)
        return;
    RunRows(kShowRun, kOpenRow, rows, false, [&](CSharedFileRecord &row) {
        bool refresh = false;
        return m_gui.OpenReadOnly(row.workspaceId, row.path, &refresh);
    });
}

void CSharedFileListDialog::SendRows()
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::Sendable);
    if (rows.isEmpty())
        return;
    // Support mode with Shift+Ctrl: the content goes up even when unchanged.
    const bool force = IsSupportMode() && ShiftAndCtrlHeld();
    // Every row is tried: one file that cannot go keeps none of the others back.
    RunRows(kSendRun, kSendRow, rows, true, [&](CSharedFileRecord &row) {
        bool refresh = false;
        return m_gui.SendWithRelatedData(row.workspaceId, row.path, false, force, nullptr,
                                         &refresh);
    });
}

// Takes the same Sendable rows as send and asks once before any row. Like SendRows, it goes on
// past a row that fails.
void CSharedFileListDialog::ForceReleaseRows()
{
    const QList<CSharedFileRecord *> rows = Qualified(ERowSet::Sendable);
    if (rows.isEmpty())
        return;
    if (AskYesNo(kReleaseAsk) != IDYES)
        return;
    RunRows(kReleaseRun, kReleaseRow, rows, true, [&](CSharedFileRecord &row) {
        bool refresh = false;
        return m_gui.ForceReleaseFile(row.workspaceId, row.path, &refresh);
    });
}
