#pragma once

#include <QRgb>

// The brand's colours, wherever the gauge draws them: the panel, the brand mark and the icon.
namespace BrandColours {

constexpr QRgb DownloadAccent = 0xFF00D9FF; // the download dot and its glow; the themes' seed
constexpr QRgb UploadAccent = 0xFFFF6B35;   // the upload dot and its glow
constexpr QRgb DownloadFill = 0xFF00FFFF;   // "KIVO" as it fills
constexpr QRgb UploadFill = 0xFFFF6600;     // "ZANT" as it fills
constexpr QRgb DarkPanel = 0xFF0A0E1A;      // the panel in the dark theme
constexpr QRgb DarkBorder = 0xFF1E2538;     // its edge

} // namespace BrandColours
