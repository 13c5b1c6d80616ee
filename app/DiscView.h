// The view of an off-lattice cluster: its discs drawn at the screen's resolution, 2^Zoom device
// pixels to a diameter, about a centre that the left mouse button drags. Each screen pixel adds
// up the share of it that discs cover; a disc narrower than a pixel adds its area to the pixel of
// its centre, and any pixel that a disc reaches is at least half dark, so that no disc is lost
// however far out the view is. Coloured by age, a pixel takes the colour of the youngest disc
// that reaches it, mixed with white by its coverage.
//
// Drawing is incremental: Grow draws the discs that arrived since the last call into the
// picture shown and repaints the blocks of the screen they touched. Anything that moves the view
// (zoom, drag, a new size, the colours) draws every disc anew. Zoomed to fit, the view follows
// the cluster: once it outgrows the window, the view zooms out a step.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class TAgeColours;
class TOffLatticeCluster;

class TDiscView : public QWidget {
    Q_OBJECT

public:
    static constexpr int ZoomMin = -12;
    static constexpr int ZoomMax = 5;

    explicit TDiscView(QWidget* AOwner = nullptr);

    // The cluster shown (not owned; nullptr for none): drawn anew, zoomed to fit. Its discs may
    // grow while it is shown; the view reads those that Count says have arrived.
    void SetCluster(const TOffLatticeCluster* ACluster);
    // Draws the discs that arrived since the last look.
    void Grow();
    // Where an error goes that arises while the view answers the mouse or a new size: no
    // exception leaves an event handler. The view is then blank until it is drawn again.
    void SetErrorHandler(std::function<void(const std::exception&)> AHandler) { FOnError = std::move(AHandler); }
    // Colours by age with AColours' palette, or black on white for nullptr.
    void SetColours(const TAgeColours* AColours);

    int Zoom() const { return FZoom; }
    void SetZoom(int ALevel);
    // Zooms by ASteps powers of two about the centre of the view.
    void ZoomBy(int ASteps);
    // The largest zoom at which the whole cluster shows, centred on the seed; the view then
    // follows the cluster as it grows, until the user zooms or drags.
    void ZoomToFit();
    bool Fitting() const { return FFitting; }
    // Puts the cluster point APoint (in diameters) in the middle of the view.
    void CentreOn(QPointF APoint);
    QPointF Centre() const { return FCentre; }
    // The discs drawn so far, and the picture as shown (opaque).
    std::int64_t Drawn() const { return FDrawn; }
    const QImage& Picture() const { return FImage; }

signals:
    void ZoomChanged();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    double Scale() const;
    // Runs AStep of an event handler, and hands what it raises to the error handler.
    void Guarded(const std::function<void()>& AStep);
    // Frees the buffers, as after a failed redraw: nothing is drawn until the next redraw.
    void Drop();
    // Every disc anew, into buffers of the widget's size in device pixels.
    void Redraw();
    void Draw();
    // Adds the discs AFrom .. ATo - 1 to the coverage; marks the blocks they touch.
    void AddDiscs(std::int64_t AFrom, std::int64_t ATo);
    void AddDisc(std::int64_t AIndex, double AX, double AY);
    void Cover(int AX, int AY, float AShare, std::int32_t AIndex);
    std::uint32_t PixelColour(std::size_t AAt) const;
    // Paints the marked blocks into the picture and repaints them.
    void PaintMarked();
    void PaintAll();
    // The smallest zoom that shows the cluster's whole radius in the view.
    int FitZoom() const;

    const TOffLatticeCluster* FCluster = nullptr;
    const TAgeColours* FColours = nullptr;
    int FZoom = 0;
    QPointF FCentre{0, 0}; // the cluster point in the middle of the view, in diameters
    bool FFitting = true;
    std::int64_t FDrawn = 0;
    std::int64_t FCut = 0; // the count the age colours are cut for
    QImage FImage;         // the widget in device pixels
    std::vector<float> FCoverage;
    std::vector<std::int32_t> FYoungest; // -1 where no disc reaches
    std::vector<std::uint8_t> FMarked;   // one a block of BlockSide x BlockSide device pixels
    std::vector<std::int32_t> FMarks;    // the marked blocks, each once
    int FBlocksPerRow = 0;
    std::function<void(const std::exception&)> FOnError;
    QPoint FLastMouse;
    int FWheel = 0;
};
