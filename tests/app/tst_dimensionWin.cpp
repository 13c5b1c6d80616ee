// The fractal dimension window: the figures and the plot of `frostmoss-cli stats`, for the
// picture as it is.
#include "Measures.h"
#include "Plot.h"
#include "dimensionWin.h"
#include "frostmoss/Frostmoss.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>

// Checks the window in three ways. A grown cluster must give the figures and the plot that the
// measuring functions give on their own, a synthetic fit is drawn and its pixels and labels
// inspected, and a lone point must lead to words in place of figures. Grow serves the first test,
// and each test builds what it needs on its own stack, so their order does not matter.
class TestDimension : public QObject {
    Q_OBJECT

    // A small grown cluster, the same on every run.
    static void Grow(TDLAFractal& AFractal)
    {
        // The seed is set before anything grows. The limit of 1500 must be in place before Start,
        // because WaitForLimit waits for it, for up to two minutes.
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
        // The expected figures come from a second fractal filled pixel by pixel, so they depend on
        // the picture alone and not on anything else Fractal gathered while growing.
        TDLAFractal Copy;
        Copy.SetSize(Fractal.Width(), Fractal.Height());
        for (std::int32_t Y = 0; Y < Fractal.Height(); ++Y)
            for (std::int32_t X = 0; X < Fractal.Width(); ++X)
                Copy.SetPixels(X, Y, Fractal.Pixels(X, Y));
        const TStatistics Expected = ComputeStatistics(Copy);
        // Without valid fits the comparison below could pass on two equal texts that hold no
        // figures.
        QVERIFY(Expected.MassRadius.Valid && Expected.BoxCounting.Valid);

        TdimensionFrm Form(Fractal);
        Form.show();
        QCOMPARE(Form.windowTitle(), QStringLiteral("Fractal Dimension"));
        const QString Figures = Form.findChild<QLabel*>(QStringLiteral("lblFigures"))->text();
        QCOMPARE(Figures,
            QStringLiteral("Dimension by mass-radius: %1\nDimension by box counting: %2")
                .arg(QString::fromStdString(FitText(Expected.MassRadius, "radius")),
                    QString::fromStdString(FitText(Expected.BoxCounting, "box size"))));
        QVERIFY(Figures.contains(QStringLiteral("+/-")));
        QCOMPARE(TdimensionFrm::PlotSvg(Expected), LogLogPlot(StatisticsPanels(Expected, nullptr)));
        auto* Plot = Form.findChild<QSvgWidget*>(QStringLiteral("Plot"));
        QVERIFY(Plot->renderer()->isValid());
        QVERIFY(Plot->width() > 400 && Plot->height() > 200);
    }

    // Values from 1 to a million: Qt SVG draws the plot as a browser would, a white page under
    // all of it (no square of 100 x 100 over the axis labels), and a title larger than the
    // labels; every tick label of an axis has one form.
    void plotDrawsWholeAndLabelsAlike()
    {
        // The scales double from 1 to 512, ten points in all, and each value is the square of its
        // scale, so the last is 262144 and the slope in log-log is exactly 2.
        TDimensionFit Fit;
        for (double Scale = 1; Scale <= 1000; Scale *= 2) {
            Fit.Scales.push_back(Scale);
            Fit.Values.push_back(Scale * Scale);
        }
        Fit.Valid = true;
        Fit.Value = Fit.Slope = 2;
        Fit.RMin = 1;
        Fit.RMax = 512;
        const std::string Svg = LogLogPlot({{"Mass against radius", "radius (pixels)", "particles", &Fit}});
        QSvgRenderer Renderer(QByteArray::fromStdString(Svg));
        QVERIFY(Renderer.isValid());
        QImage Drawn(Renderer.defaultSize(), QImage::Format_RGB32);
        // The image starts in a magenta that the plot is not expected to use, so a pixel still
        // magenta after rendering is one the plot left uncovered.
        Drawn.fill(qRgb(200, 0, 200));
        QPainter Painter(&Drawn);
        Renderer.render(&Painter);
        Painter.end();
        int Foreign = 0;
        for (int Y = 0; Y < Drawn.height(); ++Y)
            for (int X = 0; X < Drawn.width(); ++X)
                Foreign += Drawn.pixel(X, Y) == qRgb(200, 0, 200);
        QCOMPARE(Foreign, 0);

        // The title's ink is taller than a tick label's.
        const auto InkRows = [&](int ATop, int ABottom, int ALeft, int ARight) {
            // Gives the height of the ink in a rectangle, from the first to the last row holding a
            // dark pixel, both included: rows 5 to 14 give 10, and no ink gives 0.
            int First = -1, Last = -1;
            for (int Y = ATop; Y < ABottom; ++Y)
                for (int X = ALeft; X < ARight; ++X)
                    if (qGray(Drawn.pixel(X, Y)) < 128) {
                        First = First < 0 ? Y : First;
                        Last = Y;
                        break;
                    }
            return First < 0 ? 0 : Last - First + 1;
        };
        const int Title = InkRows(0, 32, 0, Drawn.width());
        const int Label = InkRows(Drawn.height() - 48, Drawn.height() - 22, 64, Drawn.width() - 16);
        // The title must be more than a quarter taller, in whole numbers: a label of 8 rows asks
        // for a title of at least 11.
        QVERIFY2(Title > Label * 5 / 4, qPrintable(QStringLiteral("title %1, label %2").arg(Title).arg(Label)));

        const QString Text = QString::fromStdString(Svg);
        for (const QString& Anchor : {QStringLiteral("end"), QStringLiteral("middle")}) {
            const QRegularExpression Tick(
                QStringLiteral("<text x=\"[^\"]*\" y=\"[^\"]*\" text-anchor=\"%1\">([^<]*)</text>").arg(Anchor));
            QStringList Labels;
            for (const QRegularExpressionMatch& Match : Tick.globalMatch(Text))
                Labels << Match.captured(1);
            // A text with a space, such as the axis title "radius (pixels)", is not a tick label.
            Labels.removeIf([](const QString& ALabel) { return ALabel.contains(QLatin1Char(' ')); });
            QVERIFY(Labels.size() >= 3);
            // The first label sets the form, powers such as 1e3 or plain numbers, that the rest of
            // its axis must share.
            const bool Powers = Labels.front().startsWith(QStringLiteral("1e"));
            for (const QString& Label : Labels)
                QVERIFY2(
                    Label.startsWith(QStringLiteral("1e")) == Powers, qPrintable(Labels.join(QStringLiteral(", "))));
        }
    }

    // A picture with too little in it says so instead of a number.
    void saysWhenNothingCanBeMeasured()
    {
        TDLAFractal Fractal;
        Fractal.SetSize(64, 64);
        Fractal.Clear();
        Fractal.DrawPointInCentre();
        TdimensionFrm Form(Fractal);
        QVERIFY(
            Form.findChild<QLabel*>(QStringLiteral("lblFigures"))->text().contains(QStringLiteral("not measurable")));
        // With nothing to plot, the window must still hold an SVG that the renderer accepts.
        QVERIFY(Form.findChild<QSvgWidget*>(QStringLiteral("Plot"))->renderer()->isValid());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestDimension)
#include "tst_dimensionWin.moc"
