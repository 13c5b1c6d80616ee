// A widget that shows a cluster of spheres of diameter 1 in a view that the user turns:
// orthographic, the nearer spheres lighter, grey or coloured by age. Dragging with the left
// button orbits (azimuth and elevation), with the right button moves the view, the wheel zooms,
// Home or R puts the view back where it started. The cluster grows while shown: spheres are
// appended, and the picture is drawn anew at a bounded rate, however often they come.
#pragma once

#include "SphereSplat.h"

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

struct TSphereParticle;
class TSphereCluster;

class TSphereViewer : public QWidget {
    Q_OBJECT

public:
    explicit TSphereViewer(QWidget* AOwner = nullptr);

    // The spheres shown, in arrival order: all of them anew, or more at the end.
    void SetCluster(const std::vector<TSphereParticle>& AParticles);
    void AppendSpheres(const TSphereParticle* AParticles, std::size_t ACount);
    // Appends the spheres of a growing cluster that are not shown yet; safe while its workers
    // run, as its readers are.
    void AppendFrom(const TSphereCluster& ACluster);
    void Clear();
    std::size_t Count() const { return FSpheres.size(); }

    // Colours from the oldest sphere's to the youngest's (a palette's 256), or grey.
    void SetColourMap(const std::array<QRgb, 256>& AColours);
    void SetGrey();
    bool Coloured() const { return FColoured; }

    // The view: angles in degrees (the elevation within -90..90) and the zoom in device pixels a
    // diameter (within ZoomMin..ZoomMax), about the point of space at the widget's middle.
    static constexpr double ZoomMin = 1.0 / 64;
    static constexpr double ZoomMax = 256;
    static constexpr double AzimuthAtStart = 30;
    static constexpr double ElevationAtStart = 20;
    TSphereView View() const { return FFrame.View; }
    // Any of these repaints and signals ViewChanged; a zoom or a move ends Following.
    void SetView(double AAzimuth, double AElevation);
    void SetZoom(double APixelsPerDiameter);
    void SetCentre(double AX, double AY, double AZ);
    // The view at the start: the angles of the tool's pictures, the seed at the middle, and the
    // zoom that holds the whole cluster, which it follows as the cluster grows.
    void ResetView();
    // The same at the angles of now: the zoom that holds the whole cluster, the seed at the
    // middle, following the cluster as it grows.
    void ZoomToFit();
    // True from ResetView until the user zooms or moves the view.
    bool Following() const { return FFollowing; }
    // The zoom at which a ball about the middle that holds every sphere fits in the widget,
    // seen from any side.
    double FitZoom() const;

    // The view as shown, drawn into a picture of ASize device pixels (every pixel opaque): at
    // the widget's size exactly what it shows; at another, the same scene scaled to fit.
    QImage RenderToImage(QSize ASize);

signals:
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    QSize DeviceSize() const;
    // The spheres changed: follow them if following, and draw anew within the bounded rate.
    void SpheresChanged();
    void ViewMoved();
    void Draw(); // makes FPicture anew for the widget's size
    void Fit();
    // Draws the spheres into APicture as AFrame says.
    void Render(const TSphereFrame& AFrame, QImage& APicture);

    std::vector<TSplatSphere> FSpheres;
    std::size_t FOrdered = 0; // the spheres put in order for drawing: the first so many
    double FReach = 0.5;      // the largest distance of a sphere's surface from the origin
    TSphereFrame FFrame;
    bool FFollowing = true;
    bool FColoured = false;
    TSphereColours FColours{};
    TSphereSplat FSplat;
    QImage FPicture;
    bool FStale = true;        // FPicture no longer shows the spheres and the view
    QTimer FGrowthTimer;       // draws the spheres appended meanwhile
    int FDrawMilliseconds = 0; // the last drawing's time
    QPoint FLastMouse;
    int FWheel = 0; // wheel turns not yet a whole step
};
