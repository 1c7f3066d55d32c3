// The container's widget: a details view over ContainerModel.
//
// Qt's own selection is switched off. The selected state lives in each record's
// flRecordAttr, the delegate paints it, and the mouse and key handling below change
// it through setRecordSelected, which tells the owner of every change. A selection
// model would cost a signal and a range per change, which a selection of 100,000
// rows cannot afford.
#include <QAccessible>
#include <QDate>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTime>
#include <QToolTip>
#include <unordered_map>

#include "platform/accessibility_internal.h"
#include "platform/container_internal.h"

class ContainerView : public QTableView {
  public:
    ContainerView(ContainerState* state, QWidget* parent);

    ContainerState* state() const { return state_; }
    ContainerModel* containerModel() const { return model_; }
    void detach() { state_ = nullptr; }
    void updateRowHeight();
    void sizeColumnsToContents();
    void fitColumnsToViewport();
    std::size_t shownRows() const { return state_ ? state_->shownRows() : 0; }
    MINIRECORDCORE* recordAtRow(long row) const {
        if (!state_ || row < 0 || std::size_t(row) >= state_->shownRows()) return nullptr;
        return state_->recordAtRow(std::size_t(row));
    }
    QRect rowRect(long row) const;
    void takeCursorIfFocused();
    // The names a screen reader gives the columns where their titles are not enough.
    std::unordered_map<const FIELDINFO*, QString> fieldNames;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    long cursorRow() const { return state_ ? rowOfRecord(state_, state_->cursor) : -1; }
    void clickRow(long row, Qt::KeyboardModifiers modifiers);
    void moveCursorTo(long row, Qt::KeyboardModifiers modifiers);
    void selectRange(long from, long to);
    void selectOnly(MINIRECORDCORE* record);
    void selectAll(bool selected);
    long rowsPerPage() const;

    ContainerState* state_;
    ContainerModel* model_;
    std::vector<int> contentWidths_;  // per column, from the last sizing to contents
    bool swiping_ = false;
    bool swipeSelects_ = false;
    long swipeRow_ = -1;
};

namespace {

class ContainerDelegate : public QStyledItemDelegate {
  public:
    explicit ContainerDelegate(ContainerView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ContainerState* s = view_->state();
        MINIRECORDCORE* record = view_->recordAtRow(index.row());
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The cursor is drawn once around the whole row (paintEvent), not per cell.
        opt.state &= ~QStyle::State_HasFocus;
        if (record && (record->flRecordAttr & CRA_SELECTED))
            opt.state |= QStyle::State_Selected;
        else
            opt.state &= ~QStyle::State_Selected;
        const QRect cell(view_->viewport()->mapTo(view_, option.rect.topLeft()),
                         option.rect.size());
        if (!record || ownerDrawsCell(s, record, index.column(), cell)) {
            opt.text.clear();
            opt.features &= ~QStyleOptionViewItem::HasDisplay;
        }
        QStyle* style = opt.widget ? opt.widget->style() : view_->style();
        // The background fills the cell; the text keeps a padding on both sides, so
        // that a right-aligned number does not run into the next column's text.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
        if (opt.features & QStyleOptionViewItem::HasDisplay) {
            QStyleOptionViewItem text = opt;
            const int pad = padding(opt);
            text.rect.adjust(pad, 0, -pad, 0);
            text.backgroundBrush = Qt::NoBrush;
            text.state &= ~QStyle::State_Selected;
            text.features &= ~QStyleOptionViewItem::Alternate;
            if (opt.state & QStyle::State_Selected)
                text.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
            style->drawControl(QStyle::CE_ItemViewItem, &text, painter, opt.widget);
        }
        const FIELDINFO* field = view_->containerModel()->fieldAt(index.column());
        if (field && (field->flData & CFA_SEPARATOR)) {
            painter->save();
            painter->setPen(opt.palette.color(QPalette::Mid));
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
            painter->restore();
        }
    }

    // Cells hold one line of plain text: its advance is all that sizes it, and a
    // full text layout per cell would make sizing many rows slow.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString text = index.data().toString();
        return QSize(cellWidth(view_, option.fontMetrics, text),
                     view_->verticalHeader()->defaultSectionSize());
    }

    // A name shortened to its column shows whole as the cell's tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data().toString();
        if (!text.isEmpty() && cellWidth(view_, option.fontMetrics, text) > option.rect.width())
            QToolTip::showText(event->globalPos(), text, view);
        else
            QToolTip::hideText();
        return true;
    }

    static int padding(const QFontMetrics& metrics) { return cellPadding(metrics); }
    static int padding(const QStyleOptionViewItem& option) { return padding(option.fontMetrics); }
    // The style's text margin on both sides, the padding, and a pixel on each side
    // for the fractions that the advance rounds away (the style elides at the
    // text's exact width).
    static int cellWidth(const QWidget* view, const QFontMetrics& metrics, const QString& text) {
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        return metrics.horizontalAdvance(text) + 2 * margin + 2 * padding(metrics) + 2;
    }

  private:
    ContainerView* view_;
};

// The titles, with the line under a title whose column asks for a horizontal
// separator.
class ContainerHeader : public QHeaderView {
  public:
    explicit ContainerHeader(ContainerView* view)
        : QHeaderView(Qt::Horizontal, view), view_(view) {}

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        const FIELDINFO* field = view_->containerModel()->fieldAt(logicalIndex);
        if (!field) return;
        painter->save();
        painter->setPen(palette().color(QPalette::Dark));
        if (field->flData & CFA_HORZSEPARATOR)
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (field->flTitle & CFA_SEPARATOR) painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->restore();
    }

  private:
    ContainerView* view_;
};

}  // namespace

ContainerView::ContainerView(ContainerState* state, QWidget* parent)
    : QTableView(parent), state_(state), model_(new ContainerModel(state, this)) {
    setHorizontalHeader(new ContainerHeader(this));
    setModel(model_);
    setItemDelegate(new ContainerDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    // A name too long for its column keeps its start and its end.
    setTextElideMode(Qt::ElideMiddle);
    setAlternatingRowColors(true);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->hide();  // until CA_DETAILSVIEWTITLES asks for the titles
    updateRowHeight();
    state_->model = model_;
    state_->view = this;
}

void ContainerView::updateRowHeight() {
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this) + 1;
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2 * margin);
}

QRect ContainerView::rowRect(long row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    const int width =
        std::min(viewport()->width(), horizontalHeader()->length() - horizontalOffset());
    return QRect(0, rowViewportPosition(int(row)), std::max(width, 0), rowHeight(int(row)));
}

long ContainerView::rowsPerPage() const {
    const int h = verticalHeader()->defaultSectionSize();
    return std::max(1, h > 0 ? viewport()->height() / h : 1);
}

// ---- selection by the user ----------------------------------------------------------

void ContainerView::selectRange(long from, long to) {
    if (from > to) std::swap(from, to);
    // Each row is fetched again: the owner's answer to a notification may change
    // the rows.
    for (long row = from; row <= to; ++row)
        if (MINIRECORDCORE* record = recordAtRow(row)) setRecordSelected(state_, record, true);
}

void ContainerView::selectOnly(MINIRECORDCORE* keep) {
    std::size_t from = 0;
    while (state_) {
        MINIRECORDCORE* record = nextSelectedFrom(state_, state_->front + from);
        if (!record) break;
        from = std::size_t(rowOfRecord(state_, record)) + 1;
        if (record != keep) setRecordSelected(state_, record, false);
    }
    if (state_ && keep) setRecordSelected(state_, keep, true);
}

void ContainerView::selectAll(bool selected) {
    if (!state_) return;
    if (!selected) {
        selectOnly(nullptr);
        return;
    }
    selectRange(0, long(shownRows()) - 1);
}

void ContainerView::clickRow(long row, Qt::KeyboardModifiers modifiers) {
    MINIRECORDCORE* record = recordAtRow(row);
    if (!record) return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const long anchorRow = rowOfRecord(state_, state_->anchor);
    switch (state_->selection) {
        case SelectionKind::Multiple:
            if (shift && anchorRow >= 0) {
                selectRange(anchorRow, row);
            } else {
                setRecordSelected(state_, record, !(record->flRecordAttr & CRA_SELECTED));
                state_->anchor = record;
            }
            break;
        case SelectionKind::Extended:
            if (shift && anchorRow >= 0) {
                MINIRECORDCORE* anchor = state_->anchor;
                selectOnly(anchor);
                selectRange(rowOfRecord(state_, anchor), rowOfRecord(state_, record));
            } else if (control) {
                setRecordSelected(state_, record, !(record->flRecordAttr & CRA_SELECTED));
                state_->anchor = record;
            } else {
                selectOnly(record);
                state_->anchor = record;
            }
            break;
        case SelectionKind::Single:
            selectOnly(record);
            state_->anchor = record;
            break;
    }
    if (state_ && rowOfRecord(state_, record) >= 0) setCursorRecord(state_, record);
    announceDetailsCursor(this);
}

void ContainerView::moveCursorTo(long row, Qt::KeyboardModifiers modifiers) {
    const long last = long(shownRows()) - 1;
    if (last < 0) return;
    row = std::clamp(row, 0L, last);
    MINIRECORDCORE* record = recordAtRow(row);
    const long from = cursorRow();
    const bool shift = modifiers & Qt::ShiftModifier;
    if (shift && state_->selection != SelectionKind::Single) {
        if (!state_->anchor) state_->anchor = recordAtRow(from >= 0 ? from : row);
        if (state_->selection == SelectionKind::Extended) {
            MINIRECORDCORE* anchor = state_->anchor;
            selectOnly(anchor);
            selectRange(rowOfRecord(state_, anchor), row);
        } else {
            selectRange(from >= 0 ? from : row, row);
        }
    } else {
        if (state_->selection != SelectionKind::Multiple) selectOnly(record);
        state_->anchor = record;
    }
    if (state_ && rowOfRecord(state_, record) >= 0) setCursorRecord(state_, record);
    announceDetailsCursor(this);
}

void ContainerView::mousePressEvent(QMouseEvent* event) {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !state_) {
        event->ignore();
        return;
    }
    const long row = rowAt(int(event->position().y()));
    if (!recordAtRow(row)) return;
    clickRow(row, event->modifiers());
    // Dragging on from here gives the rows passed over the state of this one.
    MINIRECORDCORE* record = recordAtRow(row);
    swiping_ = state_->selection == SelectionKind::Multiple && record &&
               !(event->modifiers() & Qt::ShiftModifier);
    swipeSelects_ = record && (record->flRecordAttr & CRA_SELECTED);
    swipeRow_ = row;
}

void ContainerView::mouseMoveEvent(QMouseEvent* event) {
    if (!swiping_ || !state_ || !(event->buttons() & Qt::LeftButton)) return;
    const int y = std::clamp(int(event->position().y()), 0, viewport()->height() - 1);
    long row = rowAt(y);
    if (row < 0) row = long(shownRows()) - 1;
    if (row == swipeRow_ || row < 0) return;
    const long step = row > swipeRow_ ? 1 : -1;
    for (long r = swipeRow_ + step;; r += step) {
        if (MINIRECORDCORE* record = recordAtRow(r))
            setRecordSelected(state_, record, swipeSelects_);
        if (r == row) break;
    }
    swipeRow_ = row;
    if (MINIRECORDCORE* record = recordAtRow(row)) setCursorRecord(state_, record);
}

void ContainerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) swiping_ = false;
}

// A second click toggles again, as a first one does.
void ContainerView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void ContainerView::keyPressEvent(QKeyEvent* event) {
    if (!state_) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const long cursor = cursorRow();
    const long last = long(shownRows()) - 1;
    if (event->matches(QKeySequence::SelectAll) && state_->selection != SelectionKind::Single) {
        selectAll(true);
        return;
    }
    if (event->key() == Qt::Key_Backslash && (mods & Qt::ControlModifier)) {
        selectAll(false);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Up: moveCursorTo(cursor < 0 ? 0 : cursor - 1, mods); return;
        case Qt::Key_Down: moveCursorTo(cursor < 0 ? 0 : cursor + 1, mods); return;
        case Qt::Key_PageUp: moveCursorTo(std::max(cursor, 0L) - rowsPerPage(), mods); return;
        case Qt::Key_PageDown: moveCursorTo(std::max(cursor, 0L) + rowsPerPage(), mods); return;
        case Qt::Key_Home: moveCursorTo(0, mods); return;
        case Qt::Key_End: moveCursorTo(last, mods); return;
        case Qt::Key_Space:
            if (MINIRECORDCORE* record = recordAtRow(cursor)) {
                if (state_->selection == SelectionKind::Single)
                    selectOnly(record);
                else
                    setRecordSelected(state_, record, !(record->flRecordAttr & CRA_SELECTED));
                if (state_) state_->anchor = record;
            } else {
                moveCursorTo(0, Qt::NoModifier);
            }
            return;
        default: event->ignore(); return;
    }
}

// Qt's item view would make its own current index here; the cursor is the control's.
// A view that gets the focus without a cursor row puts it on the top row in view, so
// that the keys start there and a screen reader can say where the focus is.
void ContainerView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    takeCursorIfFocused();
    viewport()->update();
}

// The same when the rows arrive while the view has the focus.
void ContainerView::takeCursorIfFocused() {
    if (!hasFocus() || !state_) return;
    if (!state_->cursor && shownRows() > 0)
        if (MINIRECORDCORE* top = recordAtRow(std::max(0, rowAt(0)))) setCursorRecord(state_, top);
    announceDetailsCursor(this);
}

void ContainerView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ContainerView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const long row = cursorRow();
    if (!hasFocus() || row < 0 || std::size_t(row) >= shownRows()) return;
    const QRect rect = rowRect(row);
    if (!rect.isValid() || !event->rect().intersects(rect)) return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect;
    option.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void ContainerView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateRowHeight();
        sizeColumnsToContents();
    } else if (event->type() == QEvent::LocaleChange) {
        model_->refreshFormats();
        viewport()->update();
    }
}

int cellPadding(const QFontMetrics& metrics) {
    return std::max(2, metrics.averageCharWidth() / 2);
}

// ---- column widths --------------------------------------------------------------------

namespace {

// The widest text a number, date or time column can show, from the values that
// make the widest texts; a text column from a sample of its rows. Reading every
// row would cost a text measurement per row at each refresh.
int widestDate(const CellFormats& f, const QFontMetrics& metrics) {
    int widest = 0;
    for (int month = 1; month <= 12; ++month)
        widest = std::max(widest, metrics.horizontalAdvance(
                                      f.locale.toString(QDate(2000, month, 28), f.dateFormat)));
    return widest;
}

int widestTime(const CellFormats& f, const QFontMetrics& metrics) {
    int widest = 0;
    for (int hour : {0, 10, 12, 22, 23})
        widest = std::max(widest, metrics.horizontalAdvance(
                                      f.locale.toString(QTime(hour, 58, 58), f.timeFormat)));
    return widest;
}

std::vector<long> sampleRows(const ContainerView* view, long rows) {
    std::vector<long> sample;
    constexpr long kEnds = 100, kSpread = 200;
    for (long r = 0; r < std::min(rows, kEnds); ++r) sample.push_back(r);
    for (long r = std::max(kEnds, rows - kEnds); r < rows; ++r) sample.push_back(r);
    const long step = std::max(1L, rows / kSpread);
    for (long r = kEnds; r < rows - kEnds; r += step) sample.push_back(r);
    const long top = view->rowAt(0);
    if (top >= 0) {
        const long bottom = view->rowAt(view->viewport()->height() - 1);
        for (long r = top; r <= (bottom >= 0 ? bottom : rows - 1); ++r) sample.push_back(r);
    }
    return sample;
}

}  // namespace

void ContainerView::sizeColumnsToContents() {
    if (!state_) return;
    const QFontMetrics metrics = fontMetrics();
    const CellFormats& formats = model_->formats();
    const int extra = ContainerDelegate::cellWidth(this, metrics, QString());
    const long rows = long(shownRows());
    std::vector<long> sample;
    contentWidths_.resize(std::size_t(model_->columnCount()), 0);
    for (int column = 0; column < model_->columnCount(); ++column) {
        const FIELDINFO* field = model_->fieldAt(column);
        if (isColumnHidden(column)) continue;
        int data = 0;
        if (field->flData & CFA_STRING) {
            if (sample.empty()) sample = sampleRows(this, rows);
            for (long row : sample)
                if (MINIRECORDCORE* record = recordAtRow(row))
                    data = std::max(data,
                                    metrics.horizontalAdvance(formatCell(formats, field, record)));
        } else if (field->flData & CFA_ULONG) {
            if (rows > 0)
                data = metrics.horizontalAdvance(
                    formats.locale.toString(fieldPrefixOf(field)->largest));
        } else if (field->flData & CFA_DATE) {
            if (rows > 0) data = widestDate(formats, metrics);
        } else if (field->flData & CFA_TIME) {
            if (rows > 0) data = widestTime(formats, metrics);
        }
        const int title = horizontalHeader()->sectionSizeHint(column);
        contentWidths_[std::size_t(column)] = std::max(title, data + extra);
        setColumnWidth(column, contentWidths_[std::size_t(column)]);
    }
    fitColumnsToViewport();
}

// The fewest characters a shortened text column keeps room for.
constexpr int kReadableCharacters = 8;

// Room the columns leave in a wide window goes to the text columns, in proportion to
// their widths, so that the two sides fill the view instead of ending halfway. In a
// window too narrow for them (a large font), the text columns give up room the same
// way, each down to its title or a few characters, and their names are shortened in
// the middle: sizes, dates and times stay whole and nothing hides behind a horizontal
// scroll bar.
void ContainerView::fitColumnsToViewport() {
    if (!state_ || contentWidths_.size() != std::size_t(model_->columnCount())) return;
    const auto isText = [&](int column) {
        return (model_->fieldAt(column)->flData & CFA_STRING) != 0;
    };
    // What each text column can give up: its width beyond its title, or beyond a few
    // characters where the title is shorter, so that a short text (a marker such as
    // "<< Aa") stays whole and a name keeps a readable start and end.
    const QFontMetrics metrics = fontMetrics();
    const int readable = ContainerDelegate::cellWidth(this, metrics, QString()) +
                         kReadableCharacters * metrics.averageCharWidth();
    const auto spare = [&](int column) {
        const int width = contentWidths_[std::size_t(column)];
        const int floor = std::max(horizontalHeader()->sectionSizeHint(column), readable);
        return std::max(0, width - std::min(width, floor));
    };
    int total = 0, textTotal = 0, spareTotal = 0;
    for (int column = 0; column < model_->columnCount(); ++column) {
        if (isColumnHidden(column)) continue;
        total += contentWidths_[std::size_t(column)];
        if (!isText(column)) continue;
        textTotal += contentWidths_[std::size_t(column)];
        spareTotal += spare(column);
    }
    const int room = viewport()->width() - total;
    const int shrink = room < 0 ? std::min(-room, spareTotal) : 0;
    int taken = 0, widest = -1;
    for (int column = 0; column < model_->columnCount(); ++column) {
        if (isColumnHidden(column)) continue;
        int width = contentWidths_[std::size_t(column)];
        if (isText(column) && room > 0 && textTotal > 0)
            width += int(qint64(room) * width / textTotal);
        if (isText(column) && shrink > 0 && spareTotal > 0) {
            const int share = int(qint64(shrink) * spare(column) / spareTotal);
            width -= share;
            taken += share;
            if (widest < 0 || spare(column) > spare(widest)) widest = column;
        }
        setColumnWidth(column, width);
    }
    // What the rounding left comes off the column with the most to spare.
    if (widest >= 0 && taken < shrink)
        setColumnWidth(widest, columnWidth(widest) - (shrink - taken));
}

void ContainerView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Columns put in without a catch-up (the empty view of a start without
    // directories) have no widths of their own yet: take them from their titles.
    if (contentWidths_.size() != std::size_t(model_->columnCount()))
        sizeColumnsToContents();
    else
        fitColumnsToViewport();
}

// ---- what the window procedure asks of the view ---------------------------------------

QWidget* createContainerView(ContainerState* state, QWidget* parent) {
    return new ContainerView(state, parent);
}

void detachContainerView(ContainerView* view) {
    view->detach();
}

void repaintRow(ContainerView* view, std::size_t row) {
    if (row == std::size_t(-1)) {
        view->viewport()->update();
        return;
    }
    const QRect rect = view->rowRect(long(row));
    if (rect.isValid() && rect.intersects(view->viewport()->rect())) view->viewport()->update(rect);
}

void catchUpView(ContainerView* view, bool rowsChanged) {
    if (rowsChanged) view->containerModel()->reset();
    view->sizeColumnsToContents();
    view->viewport()->update();
    if (rowsChanged) view->takeCursorIfFocused();
}

void applyWindowAttributes(ContainerView* view, ULONG attributes) {
    view->horizontalHeader()->setVisible((attributes & CA_DETAILSVIEWTITLES) != 0);
}

void applyColumnVisibility(ContainerView* view) {
    const ContainerModel* model = view->containerModel();
    for (int i = 0; i < model->columnCount(); ++i)
        view->setColumnHidden(i, (model->fieldAt(i)->flData & CFA_INVISIBLE) != 0);
}

void applyFont(ContainerView* view, const QFont& font) {
    view->setFont(font);
}

// Only up or down: a cursor that moves must not pull the view back to the first
// column. The view scrolls by rows, so the bar's value is the top row.
void scrollToRow(ContainerView* view, std::size_t row) {
    if (long(row) >= view->containerModel()->rowCount()) return;
    QScrollBar* bar = view->verticalScrollBar();
    const int height = std::max(1, view->verticalHeader()->defaultSectionSize());
    const int visible = std::max(1, view->viewport()->height() / height);
    if (int(row) < bar->value())
        bar->setValue(int(row));
    else if (int(row) >= bar->value() + visible)
        bar->setValue(int(row) - visible + 1);
}

// ---- what a screen reader reads -------------------------------------------------------

namespace {

const ContainerView* detailsView(const QWidget* widget) {
    return dynamic_cast<const ContainerView*>(widget);
}

bool readsAsDescription(const FIELDINFO* field) {
    return field->flData & (CFA_DATE | CFA_TIME);
}

// "Size 2" for a column with a title of words; the marker column, whose title is a sign,
// reads its value alone.
QString readCell(const ContainerView* view, int column, const MINIRECORDCORE* record) {
    const FIELDINFO* field = view->containerModel()->fieldAt(column);
    const QString value = formatCell(view->containerModel()->formats(), field, record).trimmed();
    if (value.isEmpty()) return {};
    const auto named = view->fieldNames.find(field);
    const QString title = named != view->fieldNames.end()
                              ? named->second
                              : view->containerModel()
                                    ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                                    .toString();
    const bool words =
        std::any_of(title.begin(), title.end(), [](QChar c) { return c.isLetter(); });
    return words ? title + QLatin1Char(' ') + value : value;
}

QString readRow(const QWidget* widget, int row, bool description) {
    const ContainerView* view = detailsView(widget);
    const MINIRECORDCORE* record = view ? view->recordAtRow(row) : nullptr;
    if (!record) return {};
    QStringList parts;
    for (int column = 0; column < view->containerModel()->columnCount(); ++column) {
        const FIELDINFO* field = view->containerModel()->fieldAt(column);
        if (!field || view->isColumnHidden(column) || readsAsDescription(field) != description)
            continue;
        if (QString part = readCell(view, column, record); !part.isEmpty()) parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

bool isDetailsView(const QWidget* widget) {
    return detailsView(widget) != nullptr;
}

void setDetailsFieldName(QWidget* widget, const FIELDINFO* field, const QString& name) {
    if (auto* view = dynamic_cast<ContainerView*>(widget)) view->fieldNames[field] = name;
}

int detailsRowCount(const QWidget* widget) {
    const ContainerView* view = detailsView(widget);
    return view ? int(view->shownRows()) : 0;
}

QString detailsRowName(const QWidget* view, int row) {
    return readRow(view, row, false);
}

QString detailsRowDescription(const QWidget* view, int row) {
    return readRow(view, row, true);
}

int detailsCursorRow(const QWidget* widget) {
    const ContainerView* view = detailsView(widget);
    if (!view || !view->state()) return -1;
    return int(rowOfRecord(view->state(), view->state()->cursor));
}

bool detailsRowSelected(const QWidget* widget, int row) {
    const ContainerView* view = detailsView(widget);
    const MINIRECORDCORE* record = view ? view->recordAtRow(row) : nullptr;
    return record && (record->flRecordAttr & CRA_SELECTED);
}

QRect detailsRowRect(const QWidget* widget, int row) {
    const ContainerView* view = detailsView(widget);
    if (!view) return {};
    const QRect rect = view->rowRect(row);
    return rect.isValid() ? rect.translated(view->viewport()->pos()) : rect;
}

void announceDetailsCursor(QWidget* widget) {
    if (!QAccessible::isActive() || !widget->hasFocus()) return;
    const int row = detailsCursorRow(widget);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(widget);
    QAccessibleInterface* cursor = view && row >= 0 ? view->child(row) : nullptr;
    if (!cursor) return;
    QAccessibleEvent event(cursor, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}
