// The side-by-side view of two texts.
#include "platform/diff_view.h"

#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "platform/control_texts.h"
#include "platform/window_internal.h"

namespace {

// Draws two texts side by side as one scrolling widget and exposes it as a window class driven by
// messages. diffViewProc turns the DVM_ messages into calls on the DiffViewWidget that it reaches
// through the window's peer. Content arrives as one shared, read-only record. setContent measures
// it, sets the scroll ranges and goes to the first difference, and paintEvent then draws from that
// record and the scroll positions alone. The vertical scroll value is itself the index of the top
// row, so moving, querying and painting share it without a second copy. Each move to a difference
// is reported to the owner window by WM_CONTROL.
constexpr int kTabWidth = 8;
constexpr int kGutter = 6;  // pixels between a line number and its text

// A line as it is shown: tabs to the next stop, the '\r' of a CRLF file left out.
QString shownLine(std::string_view line) {
    // Only one trailing '\r' goes; one inside the line stays in the text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const QString raw = QString::fromUtf8(line.data(), qsizetype(line.size()));
    if (!raw.contains(QLatin1Char('\t'))) return raw;
    QString out;
    for (QChar c : raw) {
        // Pads to the next multiple of 8, counted in the output built so far: "ab\tc" has 2
        // characters at the tab, gets 6 spaces, and "c" lands in column 8. A tab already on a stop
        // adds a full 8.
        if (c == QLatin1Char('\t'))
            out.append(QString(kTabWidth - out.size() % kTabWidth, QLatin1Char(' ')));
        else
            out.append(c);
    }
    return out;
}

// Mixes linearly per channel: share 0 gives base, 1 gives tint. Deriving the colours from the
// palette keeps them in step with light and dark themes.
QColor blend(const QColor& base, const QColor& tint, double share) {
    return QColor::fromRgbF(float(base.redF() * (1 - share) + tint.redF() * share),
                            float(base.greenF() * (1 - share) + tint.greenF() * share),
                            float(base.blueF() * (1 - share) + tint.blueF() * share));
}

// Holds the content and the current difference, and does the scrolling, keys and painting.
class DiffViewWidget : public QAbstractScrollArea {
  public:
    DiffViewWidget(HWND hwnd, QWidget* parent) : QAbstractScrollArea(parent), hwnd_(hwnd) {
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setFocusPolicy(Qt::StrongFocus);
        // paintEvent fills the whole viewport itself, so a background fill by Qt would be wasted.
        viewport()->setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(1);
    }

    void setContent(std::shared_ptr<const DiffViewContent> content) {
        content_ = std::move(content);
        // The old index may lie beyond the new content's differences, so it is reset before
        // anything can use it.
        current_ = -1;
        longest_ = 0;
        if (content_) {
            for (std::string_view line : content_->leftLines)
                longest_ = std::max(longest_, line.size());
            for (std::string_view line : content_->rightLines)
                longest_ = std::max(longest_, line.size());
        }
        // The ranges must fit the new content before any setValue below, because a scroll bar
        // clamps its value to its range.
        updateScrollBars();
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        if (content_ && !content_->differenceStarts.empty()) moveToDifference(+1);
        viewport()->update();
    }

    // Returns FALSE without scrolling or notifying when there is nowhere to go; it does not wrap
    // round at either end.
    bool moveToDifference(int direction) {
        if (!content_ || content_->differenceStarts.empty()) return false;
        const long count = long(content_->differenceStarts.size());
        // With no current difference, forward starts at the first and backward at the last: of 5
        // differences, -1 picks index 4.
        const long to = current_ < 0 ? (direction > 0 ? 0 : count - 1) : current_ + direction;
        if (to < 0 || to >= count) return false;
        current_ = to;
        // The difference goes a few rows below the top, so its context shows.
        const long row = long(content_->differenceStarts[std::size_t(current_)]);
        // A difference at row 10 puts row 7 on top; one at row 2 gives 0. Near the end the scroll
        // bar's maximum holds the value back, so the difference then appears lower down.
        verticalScrollBar()->setValue(int(std::max(0L, row - 3)));
        viewport()->update();
        HWND owner = hwnd_->owner ? hwnd_->owner : hwnd_->parent;
        // Sent after current_ and the scroll position are set, so an owner that queries the view
        // while handling it gets the new values.
        WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(USHORT(hwnd_->id), DVN_DIFFERENCE),
                   MPFROMLONG(ULONG(current_)));
        return true;
    }

    long currentDifference() const { return current_; }
    int topRow() const { return verticalScrollBar()->value(); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // Page steps and ranges depend on the viewport's height and width.
        updateScrollBars();
    }

    void keyPressEvent(QKeyEvent* event) override {
        const bool alt = event->modifiers() & Qt::AltModifier;
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        QScrollBar* bar = verticalScrollBar();
        switch (event->key()) {
            case Qt::Key_F7: moveToDifference(shift ? -1 : +1); return;
            case Qt::Key_Down:
                if (alt)
                    moveToDifference(+1);
                else
                    bar->setValue(bar->value() + 1);
                return;
            case Qt::Key_Up:
                if (alt)
                    moveToDifference(-1);
                else
                    bar->setValue(bar->value() - 1);
                return;
            case Qt::Key_PageDown: bar->setValue(bar->value() + bar->pageStep()); return;
            case Qt::Key_PageUp: bar->setValue(bar->value() - bar->pageStep()); return;
            case Qt::Key_Home: bar->setValue(0); return;
            case Qt::Key_End: bar->setValue(bar->maximum()); return;
            case Qt::Key_Left:
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() - charWidth());
                return;
            case Qt::Key_Right:
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() + charWidth());
                return;
            // An ignored key event is passed on by Qt to the parent widget.
            default: event->ignore(); return;
        }
    }

    // Starts at the top row and stops once the viewport is filled, so the cost depends on the
    // window's height and not on the length of the texts.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        const QPalette& pal = palette();
        const QColor base = pal.color(QPalette::Base);
        const QColor text = pal.color(QPalette::Text);
        const QColor tint = pal.color(QPalette::Highlight);
        const QColor changed = blend(base, tint, 0.22);
        const QColor currentChange = blend(base, tint, 0.40);
        const QColor gap = blend(base, pal.color(QPalette::Mid), 0.35);
        const QColor numbers = blend(base, text, 0.55);
        painter.fillRect(viewport()->rect(), base);

        const int rowHeight = this->rowHeight();
        const int half = viewport()->width() / 2;
        const int numberWidth = this->numberWidth();
        const int shift = horizontalScrollBar()->value();
        // The titles keep the top row.
        painter.fillRect(QRect(0, 0, viewport()->width(), rowHeight), pal.color(QPalette::Button));
        painter.setPen(pal.color(QPalette::ButtonText));
        if (content_) {
            painter.drawText(QRect(4, 0, half - 8, rowHeight), Qt::AlignVCenter,
                             visiblePlainText(content_->leftTitle));
            painter.drawText(QRect(half + 4, 0, half - 8, rowHeight), Qt::AlignVCenter,
                             visiblePlainText(content_->rightTitle));
        }
        if (!content_) return;
        const std::vector<DiffViewRow>& rows = content_->rows;
        const std::size_t first = std::size_t(verticalScrollBar()->value());
        // One row more than fits whole, for the partly visible one at the bottom.
        const std::size_t shown = std::size_t(visibleRows()) + 1;
        const auto [currentFirst, currentEnd] = currentRange();
        for (std::size_t r = first; r < rows.size() && r < first + shown; ++r) {
            const DiffViewRow& row = rows[r];
            // The +1 leaves the top row to the titles: with a row height of 16, the first row
            // shown starts at y = 16.
            const int y = rowHeight * int(r - first + 1);
            const bool inCurrent = r >= currentFirst && r < currentEnd;
            for (int side = 0; side < 2; ++side) {
                const int x0 = side * half;
                const std::int32_t line = side == 0 ? row.left : row.right;
                const QRect cell(x0, y, half - 1, rowHeight);
                // A side without a line is painted as a gap even when the row is marked changed.
                if (line == DiffViewRow::kNoLine)
                    painter.fillRect(cell, gap);
                else if (row.changed)
                    painter.fillRect(cell, inCurrent ? currentChange : changed);
                if (line == DiffViewRow::kNoLine) continue;
                painter.setClipRect(cell);
                painter.setPen(numbers);
                painter.drawText(QRect(x0, y, numberWidth, rowHeight),
                                 Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
                // Text scrolled to the left must not run over the line numbers, nor long text into
                // the other side.
                painter.setClipRect(QRect(x0 + numberWidth + kGutter, y,
                                          half - numberWidth - kGutter - 1, rowHeight));
                painter.setPen(text);
                const auto& lines = side == 0 ? content_->leftLines : content_->rightLines;
                painter.drawText(
                    QPoint(x0 + numberWidth + kGutter - shift, y + fontMetrics().ascent()),
                    shownLine(lines[std::size_t(line)]));
                // Otherwise the next cell's fill would be cut to this cell's text area.
                painter.setClipping(false);
            }
        }
        painter.setPen(pal.color(QPalette::Mid));
        painter.drawLine(half - 1, 0, half - 1, viewport()->height());
    }

  private:
    int rowHeight() const { return fontMetrics().height(); }
    int charWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))); }
    // One row is taken off for the titles, and at least 1 is returned so that a tiny viewport
    // still has a valid page step.
    int visibleRows() const { return std::max(1, viewport()->height() / rowHeight() - 1); }
    // Both sides use the width of the larger line count: 90 and 1200 lines give 4 digits on each.
    int numberWidth() const {
        std::size_t lines = 1;
        if (content_)
            lines = std::max({lines, content_->leftLines.size(), content_->rightLines.size()});
        return charWidth() * int(std::to_string(lines).size());
    }

    // The half-open range of rows from the current difference's start through the changed rows
    // that follow it without a break. {0, 0} contains no row, so nothing is highlighted as
    // current.
    std::pair<std::size_t, std::size_t> currentRange() const {
        if (!content_ || current_ < 0) return {0, 0};
        const std::size_t start = content_->differenceStarts[std::size_t(current_)];
        std::size_t end = start;
        while (end < content_->rows.size() && content_->rows[end].changed) ++end;
        return {start, end};
    }

    void updateScrollBars() {
        const int rows =
            content_ ? int(std::min<std::size_t>(content_->rows.size(), INT32_MAX)) : 0;
        verticalScrollBar()->setPageStep(visibleRows());
        // The last value puts the last row at the bottom: 100 rows with 24 visible give a maximum
        // of 76.
        verticalScrollBar()->setRange(0, std::max(0, rows - visibleRows()));
        const int textWidth = viewport()->width() / 2 - numberWidth() - kGutter;
        // The cap keeps the product within an int for a file that is one enormous line.
        const int longest = int(std::min<std::size_t>(longest_, 1 << 20)) * charWidth();
        horizontalScrollBar()->setPageStep(std::max(1, textWidth));
        horizontalScrollBar()->setSingleStep(charWidth());
        horizontalScrollBar()->setRange(0, std::max(0, longest - textWidth));
    }

    HWND hwnd_;
    // Held for as long as it is shown, since its lines are views into its own texts.
    std::shared_ptr<const DiffViewContent> content_;
    // Index into differenceStarts, or -1 for none.
    long current_ = -1;
    // Length in bytes of the longest line on either side, kept so that a resize need not scan the
    // lines again.
    std::size_t longest_ = 0;
};

class DiffViewPeer : public SimplePeer {
  public:
    DiffViewPeer(HWND hwnd, QWidget* parent) : SimplePeer(new DiffViewWidget(hwnd, parent)) {}
    // The cast holds because the constructor is what creates the widget, always as a
    // DiffViewWidget.
    DiffViewWidget* view() const { return static_cast<DiffViewWidget*>(widget_.data()); }
};

// Null when the window has no peer or one of another kind; the procedure then answers with FALSE,
// -1 or 0.
DiffViewWidget* viewOf(HWND hwnd) {
    auto* peer = dynamic_cast<DiffViewPeer*>(hwnd->peer.get());
    return peer ? peer->view() : nullptr;
}

MRESULT diffViewProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    DiffViewWidget* view = viewOf(hwnd);
    switch (msg) {
        case DVM_SETCONTENT: {
            if (!view) return FALSE;
            // mp1 points to the caller's shared_ptr, which is copied here, so it has to stay valid
            // only until the message has been handled.
            const auto* content = PVOIDFROMMP<const std::shared_ptr<const DiffViewContent>>(mp1);
            view->setContent(content ? *content : nullptr);
            return TRUE;
        }
        case DVM_MOVETODIFFERENCE:
            // Only the sign counts: any negative value means previous, and 0 or more means next.
            return view && view->moveToDifference(LONG(LONGFROMMP(mp1)) < 0 ? -1 : +1) ? TRUE
                                                                                       : FALSE;
        case DVM_QUERYDIFFERENCE: return MRESULT(view ? view->currentDifference() : -1);
        case DVM_QUERYTOPROW: return MRESULT(view ? view->topRow() : 0);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

// Ties the class name to its procedure and to the factory that makes each window's peer; it has to
// run before a window of this class is created.
void registerDiffViewClass() {
    registerBuiltinClass(WC_DIFFVIEW, diffViewProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(new DiffViewPeer(hwnd, parent));
    });
}
