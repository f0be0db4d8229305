#include "span_bands.h"

#include <algorithm>
#include <utility>

namespace SpanBands {

int inBox(int height, int end, int from, int to)
{
    // The corners' rows: a span for each pixel of the ends at most, one for the straight middle,
    // whose pixels all have the same coverage. The rows between: the sides' edges, a few each.
    int spans = 0;
    for (int y = from; y < to; ++y)
        spans += y < end || y >= height - end ? 2 * end + 1 : 8;
    return spans;
}

int inDisc(const QRect &device, int from, int to)
{
    // A span per row inside; each quarter of the edge crosses at most as many pixels as its
    // columns and rows add up to, two quarters in each half the rows reach.
    const int middle = device.top() + device.height() / 2;
    const int quarterColumns = (device.width() + 1) / 2 + 1;
    int spans = to - from;
    for (const auto &[top, bottom] :
         {std::pair(device.top(), middle), std::pair(middle, device.bottom() + 1)}) {
        const int rows = std::min(to, bottom) - std::max(from, top);
        if (rows > 0)
            spans += 2 * (quarterColumns + rows);
    }
    return spans;
}

} // namespace SpanBands
