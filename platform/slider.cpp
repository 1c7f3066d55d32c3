// Sliders. A read-only slider with a ribbon strip is a progress bar: the strip fills
// from the home end up to the arm. Other sliders are Qt sliders the user may move.
#include <QProgressBar>
#include <QSlider>

#include "platform/controls.h"
#include "platform/window_internal.h"

namespace {

// Implements the WC_SLIDER window class on top of Qt widgets. The registered factory builds a
// SliderPeer, which picks the widget from the window's style bits and holds the values a program
// sets and queries. Messages reach sliderProc, which finds the peer through the window handle and
// reads or changes its state. The arm is kept as an increment from 0 to increments - 1; pixel
// offsets are converted on the way in and out. A change of a QSlider's value goes back to the
// owner window as WM_CONTROL.
constexpr USHORT kDefaultIncrements = 100;

struct SliderState {
    USHORT increments = kDefaultIncrements;
    USHORT arm = 0;
    USHORT shaftX = 0, shaftY = 0;
    USHORT shaftLength = 0, shaftBreadth = 0;
};

class SliderPeer : public SimplePeer {
  public:
    // The base class gets its widget before state exists, which is why makeWidget is static and
    // works from hwnd alone. The range has to wait for this body, where the increment count is
    // known. Null data or a count of 0 keeps the default of 100, giving a range of 0 to 99.
    SliderPeer(HWND hwnd, QWidget* parent, const SLDCDATA* data)
        : SimplePeer(makeWidget(hwnd, parent)) {
        if (data && data->usScale1Increments > 0) state.increments = data->usScale1Increments;
        const int last = std::max(0, int(state.increments) - 1);
        if (auto* bar = qobject_cast<QProgressBar*>(widget_.data())) {
            bar->setTextVisible(false);
            bar->setRange(0, last);
            // A new QProgressBar has no value until one is set; 0 makes it agree with state.arm.
            bar->setValue(0);
            bar->setInvertedAppearance((hwnd->style & SLS_HOMERIGHT) != 0);
        } else if (auto* slider = qobject_cast<QSlider*>(widget_.data())) {
            slider->setRange(0, last);
            slider->setInvertedAppearance((hwnd->style & SLS_HOMERIGHT) != 0);
            QObject::connect(slider, &QSlider::valueChanged, [this, hwnd](int value) {
                state.arm = USHORT(value);
                // A slider without an owner reports to its parent.
                HWND owner = hwnd->owner ? hwnd->owner : hwnd->parent;
                WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(USHORT(hwnd->id), SLN_CHANGE),
                           MPFROMLONG(ULONG(value)));
            });
        }
    }

    // Stores the arm first, then moves whichever widget there is. On a QSlider a changed value
    // also fires valueChanged, so setting the arm from the program sends SLN_CHANGE too; a
    // progress bar sends nothing.
    void setArm(USHORT position) {
        // Beyond the last increment the arm stays at the end of the shaft.
        state.arm = std::min<USHORT>(position, USHORT(std::max(0, int(state.increments) - 1)));
        if (auto* bar = qobject_cast<QProgressBar*>(widget_.data())) bar->setValue(state.arm);
        if (auto* slider = qobject_cast<QSlider*>(widget_.data())) slider->setValue(state.arm);
    }

    SliderState state;

  private:
    static QWidget* makeWidget(HWND hwnd, QWidget* parent) {
        const Qt::Orientation orientation =
            (hwnd->style & SLS_VERTICAL) ? Qt::Vertical : Qt::Horizontal;
        QWidget* w;
        // The ribbon style alone selects the progress bar. Read-only merely shuts out mouse and
        // keyboard focus, so setArm still moves the arm.
        if (hwnd->style & SLS_RIBBONSTRIP) {
            auto* bar = new QProgressBar(parent);
            bar->setOrientation(orientation);
            w = bar;
        } else {
            w = new QSlider(orientation, parent);
        }
        if (hwnd->style & SLS_READONLY) {
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            w->setFocusPolicy(Qt::NoFocus);
        }
        return w;
    }
};

// Null when the window has no peer or one of another class; callers must test for it.
SliderPeer* peerOf(HWND hwnd) {
    return dynamic_cast<SliderPeer*>(hwnd->peer.get());
}

MRESULT setSliderInfo(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    SliderPeer* p = peerOf(hwnd);
    if (!p) return FALSE;
    switch (SHORT1FROMMP(mp1)) {
        // Shaft position and dimensions are only remembered for querySliderInfo. Neither the
        // widget nor the pixel conversion below uses them.
        case SMA_SHAFTPOSITION:
            p->state.shaftX = SHORT1FROMMP(mp2);
            p->state.shaftY = SHORT2FROMMP(mp2);
            return TRUE;
        case SMA_SHAFTDIMENSIONS:
            p->state.shaftLength = SHORT1FROMMP(mp2);
            p->state.shaftBreadth = SHORT2FROMMP(mp2);
            return TRUE;
        case SMA_SLIDERARMPOSITION:
            if (SHORT2FROMMP(mp1) == SMA_INCREMENTVALUE) {
                p->setArm(SHORT1FROMMP(mp2));
            } else {
                // A pixel offset along the shaft.
                const int length = std::max(1, int(hwnd->cx) - 1);
                // With cx 201 and 101 increments, length is 200 and last is 100, so offset 50
                // gives arm 50 * 100 / 200 = 25. Offsets past the end stop at last.
                const int last = std::max(0, int(p->state.increments) - 1);
                p->setArm(USHORT(std::min(last, int(SHORT1FROMMP(mp2)) * last / length)));
            }
            return TRUE;
        default: return FALSE;
    }
}

MRESULT querySliderInfo(HWND hwnd, MPARAM mp1) {
    SliderPeer* p = peerOf(hwnd);
    if (!p) return 0;
    switch (SHORT1FROMMP(mp1)) {
        case SMA_SHAFTPOSITION: return MPFROM2SHORT(p->state.shaftX, p->state.shaftY);
        case SMA_SHAFTDIMENSIONS: return MPFROM2SHORT(p->state.shaftLength, p->state.shaftBreadth);
        case SMA_SLIDERARMPOSITION:
            if (SHORT2FROMMP(mp1) == SMA_INCREMENTVALUE) return p->state.arm;
            // The reverse conversion: arm 25 with cx 201 and 101 increments gives 25 * 200 / 100 =
            // 50. Both directions round down, so an offset may not come back exactly. The lower
            // bound of 1 avoids dividing by zero when there is a single increment.
            return MRESULT(p->state.arm * std::max(1, int(hwnd->cx) - 1) /
                           std::max(1, int(p->state.increments) - 1));
        default: return 0;
    }
}

MRESULT sliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case SLM_SETSLIDERINFO: return setSliderInfo(hwnd, mp1, mp2);
        case SLM_QUERYSLIDERINFO: return querySliderInfo(hwnd, mp1);
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace

void registerSliderClass() {
    // createCtlData is taken as SLDCDATA without a check, so creators of this class must pass that
    // structure or null.
    registerBuiltinClass(WC_SLIDER, sliderProc, [](HWND hwnd, QWidget* parent) {
        return std::unique_ptr<WindowPeer>(
            new SliderPeer(hwnd, parent, static_cast<const SLDCDATA*>(hwnd->createCtlData)));
    });
}
