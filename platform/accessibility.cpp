// The platform's accessibility interfaces. Qt gives every plain widget the role of a
// pane ("filler" to AT-SPI); the windows of the platform are frames and dialogs, its
// radio buttons are radio buttons (Qt reads a radio button that is not auto-exclusive,
// as the layer's are, as a check box), and the details view is a list whose rows are
// objects made only when a reader asks for them, so that a million rows cost nothing.
#include "platform/accessibility.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QRadioButton>
#include <unordered_map>

#include "platform/accessibility_internal.h"
#include "platform/control_texts.h"
#include "platform/controls.h"
#include "platform/frame_internal.h"
#include "platform/translation.h"

namespace {

// Set on a widget whose name was given by setAccessibleName: its text no longer names it.
constexpr const char* kNamedProperty = "folvexNamed";

// Role and name are worked out at the moment a reader asks, from the frame's data and the window's
// text, so nothing here has to be told when a title changes.
class FrameAccessible : public QAccessibleWidget {
  public:
    explicit FrameAccessible(FrameWidget* w) : QAccessibleWidget(w) {}

    QAccessible::Role role() const override {
        // The dialog flag is set after the frame's widget exists: asked each time.
        const FrameData* fd = frameDataOf(hwnd());
        if (fd && fd->dialog) return QAccessible::Dialog;
        // A frame without data counts as no dialog and comes here too: a top-level widget reads as
        // a window, one inside another widget as a client area.
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
    QString text(QAccessible::Text t) const override {
        // A name given to the widget wins over the title. The handle is tested before its text is
        // read through it; when it is no longer a window, Qt's own answer serves.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() &&
            WinIsWindow(0, hwnd()))
            return titleText(hwnd()->text);
        return QAccessibleWidget::text(t);
    }

  private:
    HWND hwnd() const { return static_cast<FrameWidget*>(widget())->hwnd(); }
};

// The mark is kept on the widget itself: markAsHelpWindow sets it and platformAccessible reads it,
// so the factory need not know the help window's class.
constexpr const char* kHelpWindowProperty = "folvexHelpWindow";

class HelpWindowAccessible : public QAccessibleWidget {
  public:
    explicit HelpWindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
};

// The base class knows widgets in general, not buttons, so the checked state, the caption as a
// name and the press action are all supplied here.
class RadioAccessible : public QAccessibleWidget {
  public:
    explicit RadioAccessible(QRadioButton* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // An empty name means that none was given, so the caption serves, without its mnemonic
        // mark: "&Left" reads as "Left".
        if (t == QAccessible::Name && text.isEmpty()) text = button()->text().remove('&');
        return text;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // click() takes the path of a mouse click, so the peer's clicked handler runs: the rest of
        // an automatic group is unchecked and the owner gets WM_CONTROL. Setting the check mark
        // directly would skip both.
        if (action == pressAction() && widget()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
};

class DetailsAccessible;

// One row of the details view. It stands for a row number; the view forgets every row
// object when its rows change.
class RowAccessible : public QAccessibleInterface {
  public:
    RowAccessible(QWidget* view, int row) : view_(view), row_(row) {}

    // True while the view lives and still has a row of this number. text, rect and state ask this
    // first, because a reader can hold a row object longer than the row exists.
    bool isValid() const override { return view_ && row_ < detailsRowCount(view_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return detailsRowName(view_, row_);
        if (t == QAccessible::Description) return detailsRowDescription(view_, row_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = detailsRowRect(view_, row_);
        // detailsRowRect answers in the view's coordinates, while a reader expects screen
        // coordinates. Moving the corner is enough, as the size stays the same.
        return QRect(view_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.multiSelectable = true;
        s.selected = detailsRowSelected(view_, row_);
        s.focusable = true;
        // The cursor row counts as focused only while the view itself has the keyboard focus.
        s.focused = view_->hasFocus() && detailsCursorRow(view_) == row_;
        const QRect r = detailsRowRect(view_, row_);
        // A row scrolled out of sight stays valid and can still be read; it is only flagged, when
        // it has no valid rectangle or one that does not touch the view's area.
        s.invisible = s.offscreen = !r.isValid() || !view_->rect().intersects(r);
        return s;
    }
    int row() const { return row_; }

  private:
    // A QPointer turns null when the widget is destroyed, which is what makes the checks of view_
    // above meaningful.
    QPointer<QWidget> view_;
    int row_;
};

class DetailsAccessible : public QAccessibleWidget {
  public:
    explicit DetailsAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::List) {
        // Rows are numbers: when they change, the row objects handed out so far go.
        if (auto* itemView = qobject_cast<QAbstractItemView*>(view);
            itemView && itemView->model()) {
            QAbstractItemModel* model = itemView->model();
            QObject::connect(model, &QAbstractItemModel::modelReset, view,
                             [this] { forgetRows(); });
            QObject::connect(model, &QAbstractItemModel::layoutChanged, view,
                             [this] { forgetRows(); });
            QObject::connect(model, &QAbstractItemModel::rowsInserted, view,
                             [this] { forgetRows(); });
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, view,
                             [this] { forgetRows(); });
        }
    }
    ~DetailsAccessible() override { forgetRows(); }

    int childCount() const override { return detailsRowCount(widget()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // The map holds Qt's id, not a pointer. If Qt no longer knows the id, the lookup gives
        // null and a new object is made under the same row number.
        if (const auto it = rows_.find(index); it != rows_.end())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second))
                return known;
        auto* row = new RowAccessible(widget(), index);
        // Registering hands the object over to Qt's cache, which owns it from here on. It must be
        // released by its id, as forgetRows does, and not deleted directly.
        rows_[index] = QAccessible::registerAccessibleInterface(row);
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The role and the parent together show that the object is a row of this view. Without
        // both checks the cast below could treat some other interface as a RowAccessible.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this) return -1;
        return static_cast<const RowAccessible*>(child)->row();
    }
    QAccessibleInterface* focusChild() const override {
        const int row = detailsCursorRow(widget());
        // A negative cursor row means that there is no row to report, even when the view has the
        // focus.
        return widget()->hasFocus() && row >= 0 ? child(row) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        for (int row = 0, n = childCount(); row < n; ++row) {
            const QRect r = detailsRowRect(widget(), row);
            if (r.isValid() && r.contains(at)) return child(row);
            // Rows run from top to bottom, so the first one that starts below the point ends the
            // search. With rows 20 high, a point at y = 30 beside the rows misses row 1 (20 to 39)
            // and stops at row 2, whose top is 40. Rows without a valid rectangle are passed over
            // and do not end it.
            if (r.isValid() && r.top() > at.y()) break;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }

  private:
    // The map is emptied together with the objects, so that child() starts afresh and a number is
    // never answered with the object of an earlier row.
    void forgetRows() {
        for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }
    // Mutable because Qt declares child() const, yet the first request for a row has to record its
    // object here.
    mutable std::unordered_map<int, QAccessible::Id> rows_;
};

// Qt calls this to get an object's interface. The class name it passes is ignored: the object's
// own type and marks decide. A null result leaves the object to Qt's other factories, which is how
// ordinary widgets keep their usual interface.
QAccessibleInterface* platformAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* frame = dynamic_cast<FrameWidget*>(widget)) return new FrameAccessible(frame);
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) return new RadioAccessible(radio);
    if (widget->property(kHelpWindowProperty).toBool()) return new HelpWindowAccessible(widget);
    if (isDetailsView(widget)) return new DetailsAccessible(widget);
    return nullptr;
}

bool isListOrEntryField(HWND hwnd) {
    return hwnd->className == WC_LISTBOX || hwnd->className == WC_ENTRYFIELD;
}

bool isGroupBox(HWND hwnd) {
    // The low byte of the style holds the kind of static; the other bits are masked off before the
    // comparison.
    return hwnd->className == WC_STATIC && (hwnd->style & 0x00FF) == SS_GROUPBOX;
}

// The control must lie wholly inside, but edges may touch: a group at x = 10 with cx = 100 ends at
// 110, so a control at x = 60 with cx = 50 is framed and one with cx = 51 is not. Both must be
// children of the same window, or their coordinates could not be compared.
bool frames(HWND group, HWND control) {
    return control->x >= group->x && control->y >= group->y &&
           control->x + control->cx <= group->x + group->cx &&
           control->y + control->cy <= group->y + group->cy;
}

}  // namespace

void installAccessibility() {
    QAccessible::installFactory(platformAccessible);
}

void markAsHelpWindow(QWidget* window) {
    // The factory reads the mark when the window's interface is made, and Qt then keeps that
    // interface, so the mark must be set before a reader first asks for the window.
    window->setProperty(kHelpWindowProperty, true);
}

void setAccessibleName(HWND hwnd, PCSZ name) {
    runOnMainThread([&] {
        QWidget* w = widgetOf(hwnd);
        if (!w) return;
        // Set even for a null or empty name: from then on setReadableText leaves the widget alone
        // and nameControlsByGroupBoxes passes it over.
        w->setProperty(kNamedProperty, true);
        w->setAccessibleName(labelText(name ? name : "", true));
    });
}

void setAccessibleFieldName(HWND container, const FIELDINFO* field, PCSZ name) {
    runOnMainThread([&] {
        QWidget* view = widgetOf(container);
        if (view && isDetailsView(view) && field)
            setDetailsFieldName(view, field, labelText(name ? name : "", false));
    });
}

void setReadableText(QWidget* widget, const QString& text) {
    if (!widget->property(kNamedProperty).toBool()) widget->setAccessibleName(text);
}

void nameControlsByGroupBoxes(HWND dlg) {
    for (HWND control : dlg->children) {
        QWidget* w = widgetOf(control);
        if (!w || !isListOrEntryField(control) || w->property(kNamedProperty).toBool()) continue;
        HWND best = nullptr;
        // When boxes are nested, the smallest one around the control wins: of 200 by 100 (20000)
        // and 80 by 40 (3200) the second gives the name. Boxes without a title are ignored, and
        // between equal areas the earlier child stays.
        for (HWND group : dlg->children)
            if (isGroupBox(group) && !group->text.empty() && frames(group, control) &&
                (!best || group->cx * group->cy < best->cx * best->cy))
                best = group;
        // This also marks the control as named, so calling the function again for the same dialog
        // changes nothing for it.
        if (best) setAccessibleName(control, best->text.c_str());
    }
}
