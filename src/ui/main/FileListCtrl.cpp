/*
 * Shows a list of file records in a table view whose cell texts, icons, tooltips and colours all
 * come from an IFileListOwner, and keeps the column widths fitted to the viewport. CFileListModel
 * holds the column definitions and raw record pointers, and asks the control, through a selection
 * query set at construction, whether a row is selected, so that colours can follow the selection.
 * The control keeps a weight per column, starting from saved or table widths and replaced by
 * divider drags. A resize, the scroll bar showing or hiding and the end of a drag schedule
 * RunLayout, which fits the widths and then tells the owner. Header clicks, star cell clicks,
 * double clicks and some keys go out as signals or owner calls.
 */
#include "FileListCtrl.h"

#include "FileListCells.h"

#include "core/Strings.h"
#include "files/FileRecord.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

Q_LOGGING_CATEGORY(lcFileList, "velquor.ui.filelist")

// --- model ---

CFileListModel::CFileListModel(IFileListOwner &owner, QObject *parent)
    : QAbstractTableModel(parent)
    , m_owner(owner)
{}

// Both setters reset the model, so the view drops its selection and current index; they suit
// changes of the whole column set or row list.
void CFileListModel::SetColumns(const QList<SColumnDef> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

// Only the pointers are kept; data dereferences them on every paint, so the records must stay
// alive while they are in the list.
void CFileListModel::SetRows(const QList<CFileRecord *> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

CFileRecord *CFileListModel::RecordAt(int row) const
{
    // Out of range gives nullptr, which data turns into an empty value for every role.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int CFileListModel::RowOf(const CFileRecord *record) const
{
    // -1 when the record is not in the list; the const_cast only suits indexOf's element type and
    // nothing is changed.
    return int(m_rows.indexOf(const_cast<CFileRecord *>(record)));
}

void CFileListModel::RefreshRows()
{
    // Repaints every cell after records change in place without a reset; with no rows or no
    // columns, index(-1, …) would be invalid, so nothing is emitted.
    if (!m_rows.isEmpty() && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
}

int CFileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CFileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant CFileListModel::data(const QModelIndex &index, int role) const
{
    const CFileRecord *record = RecordAt(index.row());
    if (!record || index.column() >= m_columns.size())
        return {};
    const SColumnDef &column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The star cell is not painted as text; a screen reader hears the name and whether
        // the row is a favourite.
        if (column.kind == ColumnKind::Favorite) {
            if (role == Qt::DisplayRole)
                return {};
            // A favourite row's star cell reads as the owner's text for Favorite followed by
            // "：お気に入り".
            return QString(m_owner.CellText(column.kind, *record)
                           + (record->isFavorite ? QStringLiteral("：お気に入り")
                                                 : QStringLiteral("：お気に入りではない")));
        }
        return m_owner.CellText(column.kind, *record);
    case Qt::DecorationRole: {
        const QIcon icon = m_owner.CellIcon(*record, column.kind);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ToolTipRole: {
        const QString tip = m_owner.CellToolTip(*record, column.kind);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::TextAlignmentRole:
        // The star is centred; other cells follow the definition's rightAligned, as the header
        // does.
        return QVariant::fromValue(
            Qt::Alignment(Qt::AlignVCenter
                          | (column.kind == ColumnKind::Favorite
                                 ? Qt::AlignHCenter
                                 : (column.rightAligned ? Qt::AlignRight : Qt::AlignLeft))));
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        // m_isSelected is empty until SetSelectionQuery runs, and until then every row counts as
        // not selected. Both roles ask the owner for the whole pair and keep one half.
        const bool selected = m_isSelected && m_isSelected(index.row());
        const SCellColours colours = m_owner.CellColours(*record, column.kind, selected);
        const std::optional<QColor> &colour
            = role == Qt::ForegroundRole ? colours.text : colours.background;
        return colour ? QVariant(*colour) : QVariant();
    }
    default:
        return {};
    }
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    const SColumnDef &column = m_columns.at(section);
    // The star column's header shows no title; its accessible name is the first line of string
    // 5166.
    if (role == Qt::DisplayRole)
        return column.kind == ColumnKind::Favorite ? QString() : LoadString(column.titleId);
    if (role == Qt::AccessibleTextRole && column.kind == ColumnKind::Favorite)
        return LoadString(5166).section(u'\n', 0, 0);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(
            Qt::AlignVCenter | (column.rightAligned ? Qt::AlignRight : Qt::AlignLeft)));
    return {};
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex &index) const
{
    // No ItemIsEditable, matching NoEditTriggers: cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// --- control ---

CFileListCtrl::CFileListCtrl(IFileListOwner &owner, QWidget *parent)
    : QTableView(parent)
    , m_owner(owner)
    , m_model(new CFileListModel(owner, this))
{
    setObjectName(QString::number(ListId));
    setModel(m_model);
    // The query reads the live selection model, so a row's colours follow the selection; the null
    // check covers calls before a selection model exists.
    m_model->SetSelectionQuery(
        [this](int row) { return selectionModel() && selectionModel()->isRowSelected(row, {}); });
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // With no horizontal scroll bar the columns have to fit the viewport, which is why RunLayout
    // fits them to viewport()->width().
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);
    // The view never sorts; a header click goes out as headerClicked and the rows are ordered
    // elsewhere.
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);

    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(1);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A divider double click must not size the column to its contents: the view's own
    // connection (made by QTableView with the string-based syntax) is removed.
    QObject::disconnect(header, SIGNAL(sectionHandleDoubleClicked(int)), this,
                        SLOT(resizeColumnToContents(int)));
    connect(header, &QHeaderView::sectionResized, this, &CFileListCtrl::OnSectionResized);
    connect(header, &QHeaderView::sectionClicked, this, &CFileListCtrl::OnSectionClicked);
    // A mouse release on the header viewport ends a divider drag, and the scroll bar showing or
    // hiding changes the viewport's width; eventFilter schedules a layout for both.
    header->viewport()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
    viewport()->installEventFilter(this);
}

CFileListCtrl::~CFileListCtrl() = default;

void CFileListCtrl::SetColumns(const QList<SColumnDef> &columns, const QList<int> &savedWidths,
                               int averageCharWidth)
{
    m_model->SetColumns(columns);
    m_weights.clear();
    // Each width is the saved pixel width when positive, else taken from the table: a weight of 30
    // with an average character of 7 px gives 210 px.
    for (int i = 0; i < columns.size(); ++i) {
        const int saved = i < savedWidths.size() ? savedWidths.at(i) : 0;
        // A fixed column's weight is its width in pixels (the star column: 27 characters
        // would leave the name column no room).
        const int width = saved > 0                  ? saved
                          : columns.at(i).fixedWidth ? columns.at(i).weight
                                                     : columns.at(i).weight * averageCharWidth;
        m_weights.append(width);
        m_inLayout = true; // the widths set here are not the user's
        horizontalHeader()->resizeSection(i, width);
        m_inLayout = false;
    }
}

int CFileListCtrl::ColumnKindAt(int column) const
{
    const QList<SColumnDef> &defs = m_model->columns();
    // -1 for an out of range column, which IsSortableKind rejects.
    return column >= 0 && column < defs.size() ? defs.at(column).kind : -1;
}

int CFileListCtrl::ColumnOfKind(int kind) const
{
    const QList<SColumnDef> &defs = m_model->columns();
    for (int i = 0; i < defs.size(); ++i)
        if (defs.at(i).kind == kind)
            return i;
    return -1;
}

QList<int> CFileListCtrl::columnWidths() const
{
    QList<int> widths;
    // Current pixel widths from the header in column order; RunLayout hands them to the fit, which
    // keeps them for the fixed columns.
    for (int i = 0; i < m_model->columnCount(); ++i)
        widths.append(horizontalHeader()->sectionSize(i));
    return widths;
}

void CFileListCtrl::RecordUserWidth(int column, int width)
{
    if (column < 0 || column >= m_weights.size() - 1)
        return;
    // A dragged width becomes the column's new weight, at least 1, so later fits keep the
    // proportions the user set.
    m_weights[column] = std::max(1, width);
}

void CFileListCtrl::SetRows(const QList<CFileRecord *> &rows)
{
    m_model->SetRows(rows);
}

QList<int> CFileListCtrl::selectedRowNumbers() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // selectedRows answers in selection order; sorting gives ascending row numbers.
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<CFileRecord *> CFileListCtrl::selectedRecords() const
{
    QList<CFileRecord *> records;
    for (int row : selectedRowNumbers())
        if (CFileRecord *record = RecordAt(row))
            records.append(record);
    return records;
}

int CFileListCtrl::focusedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CFileListCtrl::SelectRow(int row, bool scroll)
{
    // A row out of range, -1 included, clears the selection instead of leaving the old one.
    if (row < 0 || row >= m_model->rowCount()) {
        clearSelection();
        return;
    }
    // The current cell goes on the FileName column, or on column 0 when FileName is not shown.
    const QModelIndex index = m_model->index(row, std::max(0, ColumnOfKind(ColumnKind::FileName)));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                 | QItemSelectionModel::Rows);
    if (scroll)
        scrollTo(index);
}

void CFileListCtrl::ShowSortArrow(int kind, bool descending)
{
    const int column = ColumnOfKind(kind);
    QHeaderView *header = horizontalHeader();
    // A kind with no visible column hides the arrow; setSortIndicator then still gets -1.
    header->setSortIndicatorShown(column >= 0);
    // Qt draws AscendingOrder as a down arrow (QHeaderView maps it to SortDown); the list
    // shows ascending as an up arrow, so the order handed over is the other one.
    header->setSortIndicator(column, descending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CFileListCtrl::ScheduleLayout()
{
    // The fit does not run here but from OnTimerEvent when the LayoutTimerId timer fires.
    SetTimerEvent(LayoutTimerId, LayoutDelayMs);
}

void CFileListCtrl::OnTimerEvent(int id)
{
    if (id == LayoutTimerId)
        RunLayout();
}

void CFileListCtrl::RunLayout()
{
    // Re-entry guard: resizeSection below emits sectionResized, and OnSectionResized must not take
    // those widths for the user's.
    if (m_inLayout || m_model->columnCount() == 0)
        return;
    m_inLayout = true;
    const QList<SColumnDef> &defs = m_model->columns();
    QList<SColumnDef> weighted = defs;
    // The fit runs on the control's pixel weights, not the table's character weights, so a dragged
    // width survives a resize.
    for (int i = 0; i < weighted.size() && i < m_weights.size(); ++i)
        weighted[i].weight = m_weights.at(i);
    // Dates, amounts and sizes are read whole: their widest text sets their floor.
    QList<int> floors;
    const QFontMetrics metrics(font());
    // For example a focus frame margin of 1 gives 2×2 + 6 = 10 px beyond the widest sample's text.
    const int padding
        = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 6;
    for (const SColumnDef &def : defs) {
        int floor = 0;
        // Kinds without samples keep a floor of 0, which the fit treats as none.
        for (const QString &sample : WidestCellSamples(def.kind))
            floor = std::max(floor, metrics.horizontalAdvance(sample) + padding);
        floors.append(floor);
    }
    const QList<int> widths
        = ProportionalWidths(weighted, columnWidths(), viewport()->width(), floors);
    // Updates are off while every section is resized, so the list repaints once.
    setUpdatesEnabled(false);
    for (int i = 0; i < widths.size(); ++i)
        horizontalHeader()->resizeSection(i, widths.at(i));
    setUpdatesEnabled(true);
    ++m_layoutCount;
    m_inLayout = false;
    // The owner hears of every finished fit, and m_layoutCount counts them.
    m_owner.OnColumnLayoutDone();
}

void CFileListCtrl::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Only a change of width needs a new fit; a change of height alone schedules nothing.
    if (viewport()->width() != m_lastViewportWidth) {
        m_lastViewportWidth = viewport()->width();
        ScheduleLayout();
    }
}

void CFileListCtrl::OnSectionResized(int column, int oldSize, int newSize)
{
    Q_UNUSED(oldSize)
    if (m_inLayout)
        return;
    // Only a drag of a divider is the user's width.
    if (QApplication::mouseButtons() & Qt::LeftButton) {
        // A resize made without the left button held, such as one from the view itself, is neither
        // recorded nor marked as a drag. The flag makes the header viewport's next mouse release
        // schedule a fit that uses the new weight.
        m_dividerDrag = true;
        RecordUserWidth(column, newSize);
    }
}

void CFileListCtrl::OnSectionClicked(int column)
{
    const int kind = ColumnKindAt(column);
    // Favorite, Unused and -1 send nothing; clicks on the star cell are handled in
    // mouseReleaseEvent.
    if (IsSortableKind(kind))
        Q_EMIT headerClicked(kind);
}

bool CFileListCtrl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease
        && m_dividerDrag) {
        // The flag is cleared before scheduling, so one release leads to one layout.
        m_dividerDrag = false;
        ScheduleLayout();
    } else if (watched == verticalScrollBar()
               && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        ScheduleLayout();
    }
    // Events are never consumed here, so the header, the scroll bar and the viewport still get
    // them.
    return QTableView::eventFilter(watched, event);
}

void CFileListCtrl::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The owner may claim these keys; when it answers false the table view handles them as
        // usual.
        if (m_owner.OnListKey(event->key(), event->modifiers())) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void CFileListCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class runs first, so the selection already reflects the click when
    // favoriteCellClicked is emitted.
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && ColumnKindAt(index.column()) == ColumnKind::Favorite)
        Q_EMIT favoriteCellClicked(index.row());
}

void CFileListCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Other buttons, and double clicks below the last row, keep the table view's default handling.
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    if (ColumnKindAt(index.column()) == ColumnKind::Favorite)
        return; // the star cell's click has done its work
    // The kind of the clicked column and whether Ctrl was held go out with the row.
    Q_EMIT rowDoubleClicked(index.row(), ColumnKindAt(index.column()),
                            event->modifiers() & Qt::ControlModifier);
}
