// Inside the platform layer: the state of a container control, shared by its
// window procedure (container.cpp), its model (container_model.cpp) and its view
// (container_view.cpp). Only files of platform/ include this header.
//
// Everything here lives on the main thread: requests from other threads reach the
// control as sends, which the main thread carries out.
#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <vector>

#include "platform/container.h"

class QTableView;
struct ContainerState;

// Every record and column description the control hands out is preceded by this,
// so that a request can tell its own allocations, and the slot of an inserted
// record, without a search.
struct alignas(16) RecordPrefix {
    static constexpr ULONG kMagic = 0x52434F52;
    ContainerState* owner;  // the control the record is inserted in, or null
    std::size_t slot;       // index into ContainerState::records while inserted
    ULONG magic;
    ULONG cbData;
};
static_assert(sizeof(RecordPrefix) % 16 == 0);

struct alignas(16) FieldPrefix {
    static constexpr ULONG kMagic = 0x46494C44;
    ContainerState* owner;  // the control the column is inserted in, or null
    ULONG magic;
    // For a number column: the largest value inserted since the rows were last all
    // gone, so that the column can be sized without reading every row again.
    ULONG numberKindSeen;
    ULONGLONG largest;
};

enum class SelectionKind { Single, Extended, Multiple };

struct ContainerState {
    HWND hwnd = nullptr;
    SelectionKind selection = SelectionKind::Single;
    ULONG windowAttr = 0;

    // The records in item order are records[front .. end). Removing the first row
    // only moves front, so that emptying the control one request per row stays
    // linear; catchUp compacts the vector.
    std::vector<MINIRECORDCORE*> records;
    std::size_t front = 0;

    // Bounds on the slots that can hold a selected record (no selected record
    // lies outside [firstSelectedHint, lastSelectedHint]); they keep the walk over
    // selected rows from scanning rows that cannot match.
    std::size_t selectedCount = 0;
    std::size_t firstSelectedHint = 0;
    std::size_t lastSelectedHint = 0;

    std::vector<FIELDINFO*> columns;
    std::vector<FIELDINFO*> numberColumns;  // the columns that show CFA_ULONG

    // What the view has been told: it shows publishedRows rows until the next
    // catch-up, however many have been inserted or removed since.
    std::size_t publishedRows = 0;
    bool structureDirty = false;

    MINIRECORDCORE* cursor = nullptr;
    MINIRECORDCORE* anchor = nullptr;

    class ContainerModel* model = nullptr;
    class ContainerView* view = nullptr;

    std::size_t liveCount() const { return records.size() - front; }
    // The rows the view may show now: published and still there.
    std::size_t shownRows() const { return std::min(publishedRows, liveCount()); }
    MINIRECORDCORE* recordAtRow(std::size_t row) const {
        return row < liveCount() ? records[front + row] : nullptr;
    }
};

// The memory of one record (its prefix included), zero-filled; null when none can be
// had. Given back with the same size. Main thread only.
void* allocateRecordMemory(std::size_t size);
void freeRecordMemoryOf(void* memory, std::size_t size);

inline RecordPrefix* prefixOf(MINIRECORDCORE* record) {
    return reinterpret_cast<RecordPrefix*>(reinterpret_cast<char*>(record) - sizeof(RecordPrefix));
}
// Whether a field of `size` bytes at `offset` lies inside the record's memory: a
// column whose offStruct points past the record shows nothing rather than read
// what lies behind it.
inline bool fieldFits(const MINIRECORDCORE* record, ULONG offset, std::size_t size) {
    const auto* prefix = reinterpret_cast<const RecordPrefix*>(
        reinterpret_cast<const char*>(record) - sizeof(RecordPrefix));
    return std::size_t(offset) + size <= sizeof(MINIRECORDCORE) + prefix->cbData;
}
inline FieldPrefix* fieldPrefixOf(const FIELDINFO* field) {
    return reinterpret_cast<FieldPrefix*>(const_cast<char*>(reinterpret_cast<const char*>(field)) -
                                          sizeof(FieldPrefix));
}

// The row of an inserted record in the view's numbering, or -1.
long rowOfRecord(const ContainerState* s, MINIRECORDCORE* record);

// Changes a record's selected state; when it changes, repaints the row and tells
// the owner (CN_EMPHASIS). Returns whether it changed.
bool setRecordSelected(ContainerState* s, MINIRECORDCORE* record, bool selected);
// Moves the cursor (CRA_CURSORED) to the record, or takes it away (null).
void setCursorRecord(ContainerState* s, MINIRECORDCORE* record);
// The first selected record from slot `from` on, or null.
MINIRECORDCORE* nextSelectedFrom(ContainerState* s, std::size_t from);
// Asks the owner whether it draws the cell itself (WM_DRAWITEM); TRUE keeps it
// blank. The cell is given in the control's own (Qt) coordinates.
bool ownerDrawsCell(ContainerState* s, MINIRECORDCORE* record, int column, const QRect& cell);

// Registers WC_CONTAINER (called once by registerBuiltinClasses).
void registerContainerClass();

// Records allocated by containers and not yet freed, for leak checks in tests.
std::size_t liveContainerRecords();
// The memory the records take as allocated, blocks and headers included.
std::size_t recordMemoryBytes();

// How cells show dates, times and numbers: the user's locale, with the year in
// full and the seconds always shown.
struct CellFormats {
    QLocale locale;
    QString dateFormat;
    QString timeFormat;
};
CellFormats cellFormatsFor(const QLocale& locale);
QString formatCell(const CellFormats& formats, const FIELDINFO* field,
                   const MINIRECORDCORE* record);
QString cellDateText(const CellFormats& formats, const CDATE& date);
QString cellTimeText(const CellFormats& formats, const CTIME& time);
Qt::Alignment alignmentOf(ULONG attributes);

class ContainerModel : public QAbstractTableModel {
  public:
    explicit ContainerModel(ContainerState* state, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The view forgets every row and column it knew and asks again.
    void reset();
    void beginColumnsInserted(int first, int last) { beginInsertColumns({}, first, last); }
    void endColumnsInserted() { endInsertColumns(); }
    void beginColumnsRemoved(int first, int last) { beginRemoveColumns({}, first, last); }
    void endColumnsRemoved() { endRemoveColumns(); }
    void titlesChanged();
    // The control is going away; from now on the model is empty.
    void detach();
    void refreshFormats();

    MINIRECORDCORE* recordAt(int row) const;
    const FIELDINFO* fieldAt(int column) const;
    const CellFormats& formats() const { return formats_; }

  private:
    ContainerState* state_;
    CellFormats formats_;
};

// The widget of a container: a details view whose selection lives in the
// records, painted by its delegate and driven by its own mouse and key handling.
// It sets state->view; detachContainerView makes it forget the state again.
QWidget* createContainerView(ContainerState* state, QWidget* parent);
void detachContainerView(ContainerView* view);
// Repaints one row, if the view shows it.
void repaintRow(ContainerView* view, std::size_t row);
// The view shows the rows and columns as they are now, sized to their contents.
void catchUpView(ContainerView* view, bool rowsChanged);
void applyWindowAttributes(ContainerView* view, ULONG attributes);
void applyColumnVisibility(ContainerView* view);
void applyFont(ContainerView* view, const QFont& font);
void scrollToRow(ContainerView* view, std::size_t row);
// The room a cell keeps free on each side of its text, inside the style's margins.
int cellPadding(const QFontMetrics& metrics);
