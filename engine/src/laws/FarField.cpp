/*
 * Brings a walker onto a box by repeated jumps to the lines through its sides, each landing offset
 * drawn from the line law. A return starts at the caller's cell, a launch at a random one around
 * the box. Whenever Approach gives up, both replace the walker by a fresh random start and try
 * again.
 */
#include "laws/FarField.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "Exceptions.h"

void TFarField::CheckBox(const TBox& ABox)
{
    const auto Within = [](std::int64_t ACoordinate) {
        return ACoordinate >= -MaxCoordinate && ACoordinate <= MaxCoordinate;
    };
    if (ABox.Left > ABox.Right || ABox.Bottom > ABox.Top)
        throw Exception("the far field's box is empty");
    if (!Within(ABox.Left) || !Within(ABox.Right) || !Within(ABox.Bottom) || !Within(ABox.Top))
        throw Exception("the far field's box reaches too far");
}

TFarField::TCell TFarField::Return(const TBox& ABox, TCell AFrom, TRandom& ARandom) const
{
    CheckBox(ABox);
    // A cell already in the box comes back unchanged, with no random number drawn.
    while (!Approach(ABox, AFrom, ARandom))
        AFrom = LaunchStart(ABox, ARandom);
    return AFrom;
}

TFarField::TCell TFarField::Launch(const TBox& ABox, TRandom& ARandom) const
{
    CheckBox(ABox);
    TCell At = LaunchStart(ABox, ARandom);
    while (!Approach(ABox, At, ARandom))
        At = LaunchStart(ABox, ARandom);
    return At;
}

TFarField::TCell TFarField::LaunchStart(const TBox& ABox, TRandom& ARandom)
{
    const double CentreX = (static_cast<double>(ABox.Left) + static_cast<double>(ABox.Right)) / 2;
    const double CentreY = (static_cast<double>(ABox.Bottom) + static_cast<double>(ABox.Top)) / 2;
    const double HalfDiagonal = std::hypot(static_cast<double>(ABox.Right - ABox.Left + 1),
                                    static_cast<double>(ABox.Top - ABox.Bottom + 1))
        / 2;
    const double Rho = std::max(LaunchFactor * HalfDiagonal, MinLaunchRadius);
    // u from the bump exp(1 - 1/(1 - u^2)) on (-1, 1), by rejection from the uniform law.
    double U = 0.0;
    // U = -1 makes the quotient infinite and the exponential 0, so it is rejected.
    do
        U = 2 * ARandom.NextDouble() - 1;
    while (!(ARandom.NextDouble() < std::exp(1 - 1 / (1 - U * U))));
    // The radius runs from Rho to 2 Rho; U = 0 gives 1.5 Rho.
    const double Radius = Rho * (1 + (U + 1) / 2);
    const double Angle = 2 * std::numbers::pi * ARandom.NextDouble();
    return {std::llround(CentreX + Radius * std::cos(Angle)), std::llround(CentreY + Radius * std::sin(Angle))};
}

bool TFarField::Approach(const TBox& ABox, TCell& AAt, TRandom& ARandom) const
{
    for (;;) {
        // How far beyond each side's line the walker lies (positive beyond it).
        const std::int64_t Left = ABox.Left - AAt.X;
        const std::int64_t Right = AAt.X - ABox.Right;
        const std::int64_t Below = ABox.Bottom - AAt.Y;
        const std::int64_t Above = AAt.Y - ABox.Top;
        const std::int64_t Across = std::max(Left, Right);
        const std::int64_t Up = std::max(Below, Above);
        if (Across <= 0 && Up <= 0)
            return true;
        // The box lies wholly on or behind the farther line, so no walk reaches it without meeting
        // that line. For a box 0..10 each way, a walker at (13, 15) has Up = 5 and jumps to Y =
        // 10; offset -6 lands on (7, 10), inside.
        const bool Sideways = Across >= Up; // the line of the left or the right side
        const std::int64_t Distance = Sideways ? Across : Up;
        if (Distance > TLineLaw::MaxDistance)
            return false;
        const std::int64_t Offset = FLaw->Draw(Distance, ARandom);
        // Tested before the offset touches a coordinate; the callers overwrite AAt after a false.
        if (Offset == TLineLaw::FarOffset || Offset == -TLineLaw::FarOffset)
            return false;
        if (Sideways) {
            AAt.X = Left > 0 ? ABox.Left : ABox.Right;
            AAt.Y += Offset;
        } else {
            AAt.Y = Below > 0 ? ABox.Bottom : ABox.Top;
            AAt.X += Offset;
        }
    }
}
