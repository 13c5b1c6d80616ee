#include "dimensionWin.h"

#include "Measures.h"
#include "Plot.h"
#include "frostmoss/Frostmoss.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QSvgWidget>
#include <QVBoxLayout>

TdimensionFrm::TdimensionFrm(TDLAFractal& AFractal, QWidget* AOwner) : QDialog(AOwner)
{
    const TStatistics Statistics = ComputeStatistics(AFractal);
    Build(PlotSvg(Statistics), FitLines(Statistics));
}

TdimensionFrm::TdimensionFrm(const TOffLatticeCluster& ACluster, QWidget* AOwner) : QDialog(AOwner)
{
    const TOffLatticeStatistics Statistics = ComputeStatistics(ACluster, ACluster.Particles());
    Build(LogLogPlot(LogPanels(Statistics.MassRadius, Statistics.Growth)), FitLines(Statistics));
}

TdimensionFrm::TdimensionFrm(const TSphereCluster& ACluster, QWidget* AOwner) : QDialog(AOwner)
{
    const TSphereStatistics Statistics = ComputeStatistics(ACluster, ACluster.Particles());
    Build(LogLogPlot(LogPanels(Statistics.MassRadius, Statistics.Growth)),
        FitLines(Statistics.MassRadius, Statistics.Growth));
}

void TdimensionFrm::Build(const std::string& APlotSvg, const QString& AFigures)
{
    setObjectName(QStringLiteral("dimensionFrm"));
    setWindowTitle(QStringLiteral("Fractal Dimension"));
    auto* Plot = new QSvgWidget(this);
    Plot->setObjectName(QStringLiteral("Plot"));
    Plot->load(QByteArray::fromStdString(APlotSvg));
    Plot->setFixedSize(Plot->sizeHint());
    auto* Figures = new QLabel(AFigures, this);
    Figures->setObjectName(QStringLiteral("lblFigures"));
    Figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Plot);
    Layout->addWidget(Figures);
    Layout->addWidget(Buttons);
    Layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TdimensionFrm::FitLines(const TStatistics& AStatistics)
{
    return QStringLiteral("Dimension by mass-radius: %1\nDimension by box counting: %2")
        .arg(QString::fromStdString(FitText(AStatistics.MassRadius, "radius")),
            QString::fromStdString(FitText(AStatistics.BoxCounting, "box size")));
}

QString TdimensionFrm::FitLines(const TOffLatticeStatistics& AStatistics)
{
    return FitLines(AStatistics.MassRadius, AStatistics.Growth);
}

QString TdimensionFrm::FitLines(const TDimensionFit& AMassRadius, const TDimensionFit& AGrowth)
{
    return QStringLiteral("Dimension by mass-radius: %1\nDimension by growth: %2")
        .arg(QString::fromStdString(FitText(AMassRadius, "radius")),
            QString::fromStdString(FitText(AGrowth, "particles")));
}

std::string TdimensionFrm::PlotSvg(const TStatistics& AStatistics)
{
    return LogLogPlot(StatisticsPanels(AStatistics, nullptr));
}
