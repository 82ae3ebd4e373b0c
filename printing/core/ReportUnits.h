#pragma once
// Report units. Positions and sizes of report objects are kept in report
// units: 96 to the inch, so one millimetre is 3.77953 units. Paper sizes and
// page margins are kept in millimetres; font sizes in points.

namespace morvane {

inline constexpr double kUnitsPerMm = 3.77953;
inline constexpr double kUnitsPerInch = 96.0;

constexpr double mmToUnits(double mm) { return mm * kUnitsPerMm; }
constexpr double unitsToMm(double units) { return units / kUnitsPerMm; }

// A length that remembers nothing but its size in report units; built from
// either unit so that a call site says which one it means.
class ReportLength {
public:
    constexpr ReportLength() = default;
    static constexpr ReportLength fromMm(double mm) { return ReportLength(mmToUnits(mm)); }
    static constexpr ReportLength fromUnits(double units) { return ReportLength(units); }

    constexpr double units() const { return units_; }
    constexpr double mm() const { return unitsToMm(units_); }

    constexpr ReportLength operator+(ReportLength o) const { return ReportLength(units_ + o.units_); }
    constexpr ReportLength operator-(ReportLength o) const { return ReportLength(units_ - o.units_); }
    constexpr ReportLength operator*(double f) const { return ReportLength(units_ * f); }
    constexpr ReportLength operator/(double f) const { return ReportLength(units_ / f); }
    constexpr bool operator==(const ReportLength&) const = default;

private:
    constexpr explicit ReportLength(double units) : units_(units) {}
    double units_ = 0.0;
};

}  // namespace morvane
