#include "window_drag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

// One pointer event as the window system reports it, in global coordinates.
struct Step
{
    QEvent::Type type;
    // NoButton for a move, since a move changes no button; only the held buttons then tell whether
    // the left one is still down.
    Qt::MouseButton button;   // the button that changed
    Qt::MouseButtons buttons; // the buttons held after it
    QPoint global;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class WindowDragTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    void pointerSequences_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<bool>("draggingAfter");

        constexpr auto Press = QEvent::MouseButtonPress;
        constexpr auto Move = QEvent::MouseMove;
        constexpr auto Release = QEvent::MouseButtonRelease;
        constexpr auto Left = Qt::LeftButton;
        constexpr auto Right = Qt::RightButton;
        constexpr auto Middle = Qt::MiddleButton;
        constexpr auto None = Qt::NoButton;
        const QPoint at(210, 115); // on the handle, which sits at (200, 100) on the screen
        const QPoint far = at + QPoint(60, 25);

        // Left press, then a move past the drag distance: a drag.
        const QList<Step> dragged{{Press, Left, Left, at}, {Move, None, Left, far}};

        QTest::addRow("left press and move drags") << dragged << QPoint(60, 25) << true;
        QTest::addRow("the window keeps following")
            << (dragged + QList<Step>{{Move, None, Left, far + QPoint(5, 5)}}) << QPoint(65, 30)
            << true;
        QTest::addRow("a release ends it")
            << (dragged +
                QList<Step>{{Release, Left, None, far}, {Move, None, None, far + QPoint(40, 0)}})
            << QPoint(60, 25) << false;
        QTest::addRow("a click without travel moves nothing")
            << QList<Step>{{Press, Left, Left, at},
                           {Move, None, Left, at + QPoint(1, 0)},
                           {Release, Left, None, at + QPoint(1, 0)}}
            << QPoint(0, 0) << false;
        QTest::addRow("a right press and move is no drag")
            << QList<Step>{{Press, Right, Right, at}, {Move, None, Right, far}} << QPoint(0, 0)
            << false;
        QTest::addRow("a middle press and move is no drag")
            << QList<Step>{{Press, Middle, Middle, at}, {Move, None, Middle, far}} << QPoint(0, 0)
            << false;
        // The window manager took the drag over and saw its release; the widget never did.
        QTest::addRow("a middle press after an unseen release ends the old drag")
            << (dragged + QList<Step>{{Press, Middle, Middle, far + QPoint(100, 0)},
                                      {Move, None, Middle, far + QPoint(150, 40)}})
            << QPoint(60, 25) << false;
        QTest::addRow("a right press after an unseen release ends the old drag")
            << (dragged + QList<Step>{{Press, Right, Right, far + QPoint(100, 0)},
                                      {Move, None, Right, far + QPoint(150, 40)}})
            << QPoint(60, 25) << false;
        QTest::addRow("a move with no button held after an unseen release")
            << (dragged + QList<Step>{{Move, None, None, far + QPoint(150, 40)}}) << QPoint(60, 25)
            << false;
        QTest::addRow("a release of another button ends a drag")
            << (dragged +
                QList<Step>{{Release, Right, Left, far}, {Move, None, Left, far + QPoint(30, 0)}})
            << QPoint(60, 25) << false;
        QTest::addRow("a new left press drags from where it is")
            << (dragged + QList<Step>{{Press, Left, Left, far + QPoint(100, 0)},
                                      {Move, None, Left, far + QPoint(130, 10)}})
            << QPoint(90, 35) << true;
    }

    void pointerSequences()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QPoint, moved);
        QFETCH(bool, draggingAfter);

        QWidget window;
        // With the handle at (10, 10) inside it, this puts the handle at (200, 100) on the screen,
        // the place the rows' coordinates are based on.
        window.setGeometry(190, 90, 300, 80);
        auto *handle = new QWidget(&window);
        handle->setGeometry(10, 10, 200, 40);
        // Moves with no button held reach the handle too, as they would on a tracking widget.
        handle->setMouseTracking(true);
        auto *drag = new WindowDrag(handle);
        const QPoint start = window.pos();

        for (const Step &step : std::as_const(steps)) {
            // Local positions follow the window as it moves, as a real pointer's do.
            const QPointF local = step.global - window.pos() - handle->pos();
            QMouseEvent event(step.type, local, local, step.global, step.button, step.buttons,
                              Qt::NoModifier);
            // Delivered before the call returns, so the window's position is up to date when the
            // next step reads it.
            QApplication::sendEvent(handle, &event);
        }
        QCOMPARE(window.pos() - start, moved);
        // Checked apart from the position, as a window can be in the right place while the drag is
        // wrongly still on.
        QCOMPARE(drag->isDragging(), draggingAfter);
    }

    // A layer surface on sway: while the button is held, the pointer's local position is from
    // where the window was at the press, and Qt's global one is that plus where the window is
    // now. Steps added up would overshoot; the window moves by the pointer's travel.
    void travelFromPress()
    {
        QWidget window;
        window.setGeometry(190, 90, 300, 80);
        auto *handle = new QWidget(&window);
        handle->setGeometry(10, 10, 200, 40);
        window.winId();
        window.windowHandle()->setProperty("_vantrel_pointer_from_press", true);
        auto *drag = new WindowDrag(handle);
        const QPoint start = window.pos();
        const QPoint pressLocal(10, 5);

        const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                              QPoint travel) {
            const QPointF local = pressLocal + travel;
            QMouseEvent event(type, local, local, local + window.pos() + handle->pos(), button,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {});
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {1, 0});
        QCOMPARE(window.pos(), start); // within the drag distance: still a click
        for (int i = 1; i <= 10; ++i)
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {10 * i, -15 * i});
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {100, -150});
        QCOMPARE(window.pos() - start, QPoint(100, -150));
        QVERIFY(!drag->isDragging());
    }
};

QTEST_MAIN(WindowDragTest)
#include "test_window_drag.moc"
