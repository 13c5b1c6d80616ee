// The fractal dimension window: the figures and the plot of `frostmoss-cli stats`, for the
// picture as it is.
#include "Measures.h"
#include "Plot.h"
#include "dimensionWin.h"
#include "frostmoss/Frostmoss.h"

#include <QLabel>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>

class TestDimension : public QObject {
    Q_OBJECT

    // A small grown cluster, the same on every run.
    static void Grow(TDLAFractal& AFractal)
    {
        SetRandSeed(7);
        AFractal.SetSize(160, 160);
        AFractal.Clear();
        AFractal.DrawPointInCentre();
        AFractal.SetGrowthLimits(1500, 0.0);
        AFractal.Start();
        AFractal.WaitForLimit(std::chrono::minutes(2));
        AFractal.Stop();
    }

private slots:
    void showsTheToolsFiguresAndPlot()
    {
        TDLAFractal Fractal;
        Grow(Fractal);
        TDLAFractal Copy;
        Copy.SetSize(Fractal.Width(), Fractal.Height());
        for (std::int32_t Y = 0; Y < Fractal.Height(); ++Y)
            for (std::int32_t X = 0; X < Fractal.Width(); ++X)
                Copy.SetPixels(X, Y, Fractal.Pixels(X, Y));
        const TStatistics Expected = ComputeStatistics(Copy);
        QVERIFY(Expected.MassRadius.Valid && Expected.BoxCounting.Valid);

        TdimensionFrm Form(Fractal);
        Form.show();
        QCOMPARE(Form.windowTitle(), QStringLiteral("Fractal Dimension"));
        const QString Figures = Form.findChild<QLabel*>(QStringLiteral("lblFigures"))->text();
        QCOMPARE(Figures, QStringLiteral("Dimension by mass-radius: %1\nDimension by box counting: %2")
                              .arg(QString::fromStdString(FitText(Expected.MassRadius, "radius")),
                                  QString::fromStdString(FitText(Expected.BoxCounting, "box size"))));
        QVERIFY(Figures.contains(QStringLiteral("+/-")));
        QCOMPARE(TdimensionFrm::PlotSvg(Expected), LogLogPlot(StatisticsPanels(Expected, nullptr)));
        auto* Plot = Form.findChild<QSvgWidget*>(QStringLiteral("Plot"));
        QVERIFY(Plot->renderer()->isValid());
        QVERIFY(Plot->width() > 400 && Plot->height() > 200);
    }

    // A picture with too little in it says so instead of a number.
    void saysWhenNothingCanBeMeasured()
    {
        TDLAFractal Fractal;
        Fractal.SetSize(64, 64);
        Fractal.Clear();
        Fractal.DrawPointInCentre();
        TdimensionFrm Form(Fractal);
        QVERIFY(Form.findChild<QLabel*>(QStringLiteral("lblFigures"))->text().contains(QStringLiteral("not measurable")));
        QVERIFY(Form.findChild<QSvgWidget*>(QStringLiteral("Plot"))->renderer()->isValid());
    }
};

QTEST_MAIN(TestDimension)
#include "tst_dimensionWin.moc"
