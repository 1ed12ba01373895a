/*
 * Resizes, samples, rotates, blends and blurs straight-colour Images in memory, and moves them
 * from and to worlds. ResizeImage averages whole blocks when a side shrinks to half or less, then
 * leaves the rest to ResampleImage, which falls back to a centred copy for sources too thin to
 * interpolate. RotateImage looks up each target pixel in the source, in general through
 * SampleBilinear. Where colours of an image with alpha are averaged, they are weighted by it, so
 * that transparent pixels do not tint their neighbours.
 */
#include "pictures/gworld_raster.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadiansPerDegree = 0.017453292222222222;

}  // namespace

// A side below 0 counts as 0. Pixels start opaque black, so a caller that wants transparency fills
// them.
Image MakeImage(int32_t width, int32_t height, bool alpha) {
  Image image;
  image.width = std::max(0, width);
  image.height = std::max(0, height);
  image.alpha = alpha;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, Rgba{0, 0, 0, 255});
  return image;
}

Image ReadImage(GWorldPtr world) {
  PixelView view(world);
  Image image;
  if (!view.ok()) return image;
  image.width = view.width();
  image.height = view.height();
  image.alpha = view.alpha();
  image.pixels = view.ReadAll();
  return image;
}

// A size mismatch writes nothing and reports nothing, so the image must have the world's size in
// pixels.
void WriteImage(GWorldPtr world, const Image& image) {
  PixelView view(world);
  if (view.ok() && view.width() == image.width && view.height() == image.height)
    view.WriteAll(image.pixels);
}

namespace {

Image ReduceByBlocks(const Image& source, int32_t fx, int32_t fy, bool alphaOnly) {
  // Rounds up, so the last block may be cut short and is averaged over its own count: 10 columns
  // by 3 make 4 blocks, the last with one column.
  Image out = MakeImage((source.width + fx - 1) / fx, (source.height + fy - 1) / fy, source.alpha);
  for (int32_t by = 0; by < out.height; ++by)
    for (int32_t bx = 0; bx < out.width; ++bx) {
      uint64_t sum[3] = {0, 0, 0}, weighted[3] = {0, 0, 0}, alpha = 0, count = 0;
      for (int32_t y = by * fy; y < std::min(source.height, (by + 1) * fy); ++y)
        for (int32_t x = bx * fx; x < std::min(source.width, (bx + 1) * fx); ++x) {
          const Rgba& c = source.At(x, y);
          const uint8_t ch[3] = {c.r, c.g, c.b};
          for (int k = 0; k < 3; ++k) {
            sum[k] += ch[k];
            // Weighting by alpha keeps hidden colour out: an opaque 200 beside a transparent 0
            // averages to 200 at alpha 127.
            weighted[k] += uint64_t{ch[k]} * c.a;
          }
          alpha += c.a;
          ++count;
        }
      Rgba& o = out.At(bx, by);
      if (count == 0) continue;
      if (alphaOnly) {
        o = Rgba{0, 0, 0, static_cast<uint8_t>(alpha / count)};
      } else if (source.alpha) {
        uint8_t ch[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) ch[k] = alpha ? static_cast<uint8_t>(weighted[k] / alpha) : 0;
        o = Rgba{ch[0], ch[1], ch[2], static_cast<uint8_t>(alpha / count)};
      } else {
        o = Rgba{static_cast<uint8_t>(sum[0] / count), static_cast<uint8_t>(sum[1] / count),
                 static_cast<uint8_t>(sum[2] / count), 255};
      }
    }
  return out;
}

// The source centred on a new image; black and transparent where it has nothing.
Image CentredCopy(const Image& source, int32_t width, int32_t height) {
  Image out = MakeImage(width, height, source.alpha);
  const int32_t ox = (source.width - out.width) / 2, oy = (source.height - out.height) / 2;
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x)
      out.At(x, y) = source.Inside(x + ox, y + oy) ? source.At(x + ox, y + oy) : Rgba{0, 0, 0, 0};
  return out;
}

}  // namespace

Image ResampleImage(const Image& source, int32_t width, int32_t height, bool alphaOnly) {
  // Interpolation reads a pair of pixels each way, so thinner sources are copied unscaled instead.
  if (width < 1 || height < 1 || source.width < 2 || source.height < 2)
    return CentredCopy(source, width, height);
  Image out = MakeImage(width, height, source.alpha);
  // 16.16 positions: the last target pixel samples just before the last source pixel.
  const int64_t stepX = width > 1 ? ((int64_t{source.width} * 65536 - 0x20000) | 0xFFFF) / (width - 1) : 0;
  // Four pixels to four give a step of 196607 / 3 = 65535; the last position, 196605, has whole
  // part 2 and fraction 255, which puts all the weight on pixel 3.
  const int64_t stepY = height > 1 ? ((int64_t{source.height} * 65536 - 0x20000) | 0xFFFF) / (height - 1) : 0;
  for (int32_t j = 0; j < height; ++j) {
    const int64_t py = j * stepY;
    const int32_t y0 = std::min<int32_t>(static_cast<int32_t>(py >> 16), source.height - 2);
    const int32_t fy = static_cast<int32_t>((py >> 8) & 255);
    for (int32_t i = 0; i < width; ++i) {
      const int64_t px = i * stepX;
      const int32_t x0 = std::min<int32_t>(static_cast<int32_t>(px >> 16), source.width - 2);
      const int32_t fx = static_cast<int32_t>((px >> 8) & 255);
      const Rgba* p[4] = {&source.At(x0, y0), &source.At(x0 + 1, y0), &source.At(x0, y0 + 1),
                          &source.At(x0 + 1, y0 + 1)};
      const int64_t w[4] = {(255 - fx) * (255 - fy), fx * (255 - fy), (255 - fx) * fy, fx * fy};
      Rgba& o = out.At(i, j);
      if (alphaOnly) {
        int64_t a = 0;
        for (int k = 0; k < 4; ++k) a += w[k] * p[k]->a;
        o = Rgba{0, 0, 0, static_cast<uint8_t>(std::min<int64_t>(a >> 16, 255))};
        continue;
      }
      int64_t total = 0, sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        // The position weights sum to 65025, so four opaque neighbours give a total of 65025 *
        // 255, and the division below gives alpha 255 back.
        const int64_t ww = w[k] * (source.alpha ? p[k]->a : 255);
        total += ww;
        sum[0] += ww * p[k]->r;
        sum[1] += ww * p[k]->g;
        sum[2] += ww * p[k]->b;
      }
      if (total == 0) {
        o = Rgba{0, 0, 0, 0};
      } else {
        o = Rgba{static_cast<uint8_t>(sum[0] / total), static_cast<uint8_t>(sum[1] / total),
                 static_cast<uint8_t>(sum[2] / total),
                 static_cast<uint8_t>(std::min<int64_t>(total / 65025, 255))};
      }
    }
  }
  return out;
}

Image ResizeImage(const Image& source, int32_t width, int32_t height, bool alphaOnly) {
  if (width < 1 || height < 1) return MakeImage(0, 0, source.alpha);
  // Interpolation reads only four source pixels, so strong reductions average whole blocks first.
  // From 1000 to 300 columns fx is 3, which leaves 334, and ResampleImage does the rest.
  const int32_t fx = std::max(1, source.width / width), fy = std::max(1, source.height / height);
  if (fx > 1 || fy > 1) {
    Image reduced = ReduceByBlocks(source, fx, fy, alphaOnly);
    if (reduced.width == width && reduced.height == height) return reduced;
    return ResampleImage(reduced, width, height, alphaOnly);
  }
  if (source.width == width && source.height == height) return source;
  return ResampleImage(source, width, height, alphaOnly);
}

void RotatedSize(int32_t width, int32_t height, double degrees, int32_t* outWidth,
                 int32_t* outHeight) {
  const double t = -degrees * kRadiansPerDegree, c = std::cos(t), s = std::sin(t);
  const double cx = width / 2.0, cy = height / 2.0;
  const double xs[4] = {0, static_cast<double>(width), 0, static_cast<double>(width)};
  const double ys[4] = {0, 0, static_cast<double>(height), static_cast<double>(height)};
  double l = 1e30, tp = 1e30, r = -1e30, b = -1e30;
  for (int k = 0; k < 4; ++k) {
    // Turns each corner about the centre; the box around the four is the result. 100 by 50 at 90
    // degrees spans 25 to 75 and -25 to 75, so 50 by 100.
    const double x = cx + (xs[k] - cx) * c - (ys[k] - cy) * s;
    const double y = cy + (xs[k] - cx) * s + (ys[k] - cy) * c;
    l = std::min(l, x), r = std::max(r, x), tp = std::min(tp, y), b = std::max(b, y);
  }
  // Sides half way between two pixels round up, also after rounding error.
  auto round = [](double v) { return static_cast<int32_t>(std::floor(v + 0.5 + 1e-7)); };
  *outWidth = std::max(0, round(r) - round(l));
  *outHeight = std::max(0, round(b) - round(tp));
}

Rgba SampleBilinear(const Image& source, double x, double y, Rgba fallback) {
  // Keeps the conversion to int32_t below in range, for which NaN or a huge value has no defined
  // result.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e8 || std::fabs(y) > 1e8) return fallback;
  const auto xi = static_cast<int32_t>(std::floor(x)), yi = static_cast<int32_t>(std::floor(y));
  const auto fx = static_cast<int32_t>((x - xi) * 256), fy = static_cast<int32_t>((y - yi) * 256);
  struct Sample {
    int64_t r, g, b, a;
  };
  auto row = [&](int32_t ry) -> Sample {
    // Column -1 is still allowed, because its right neighbour is column 0; the missing one of the
    // pair is the fallback, which fades the edge into it.
    if (ry < 0 || ry >= source.height || xi < -1 || xi >= source.width)
      return Sample{fallback.r, fallback.g, fallback.b, fallback.a};
    const Rgba p0 = source.Inside(xi, ry) ? source.At(xi, ry) : fallback;
    const Rgba p1 = source.Inside(xi + 1, ry) ? source.At(xi + 1, ry) : fallback;
    // Weights of 256 in all, so that an opaque neighbourhood stays opaque.
    const int64_t w0 = (256 - fx) * int64_t{p0.a}, w1 = fx * int64_t{p1.a};
    if (w0 + w1 == 0) return Sample{0, 0, 0, 0};
    return Sample{(p0.r * w0 + p1.r * w1) / (w0 + w1), (p0.g * w0 + p1.g * w1) / (w0 + w1),
                  (p0.b * w0 + p1.b * w1) / (w0 + w1), (w0 + w1) >> 8};
  };
  auto clamp8 = [](int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); };
  const Sample top = row(yi);
  if (fy == 0) return Rgba{clamp8(top.r), clamp8(top.g), clamp8(top.b), clamp8(top.a)};
  const Sample bottom = row(yi + 1);
  // Rows combine as the columns did, by distance times alpha, so a transparent row lends no
  // colour.
  const int64_t w0 = (256 - fy) * top.a, w1 = fy * bottom.a;
  if (w0 + w1 == 0) return Rgba{0, 0, 0, 0};
  return Rgba{clamp8((top.r * w0 + bottom.r * w1) / (w0 + w1)),
              clamp8((top.g * w0 + bottom.g * w1) / (w0 + w1)),
              clamp8((top.b * w0 + bottom.b * w1) / (w0 + w1)), clamp8((w0 + w1) >> 8)};
}

Image RotateImage(const Image& source, int32_t width, int32_t height, double degrees, Rgba fallback) {
  Image out = MakeImage(width, height, source.alpha);
  const double t = degrees * kRadiansPerDegree, c = std::cos(t), s = std::sin(t);
  // The source position of target pixel (0, 0), placed so that the centres of both images
  // coincide.
  const double x0 = ((height - 1) * -s + (source.width - 1) - (width - 1) * c) / 2;
  const double y0 = ((source.height - 1) - ((width - 1) * -s + (height - 1) * c)) / 2;
  // These turns move pixels whole, so they are copied without interpolation and stay exact. Other
  // angles, 270 included, go through SampleBilinear.
  const bool square = degrees == 90 || degrees == -90 || degrees == 180;
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i) {
      const double x = x0 + i * c + j * s, y = y0 - i * s + j * c;
      Rgba p;
      if (square) {
        // The positions are whole numbers up to rounding error.
        const auto xi = static_cast<int32_t>(std::floor(x + 0.5)), yi = static_cast<int32_t>(std::floor(y + 0.5));
        p = source.Inside(xi, yi) ? source.At(xi, yi) : fallback;
      } else {
        p = SampleBilinear(source, x, y, fallback);
      }
      // The fallback may be translucent, but an image without alpha must hold 255.
      if (!out.alpha) p.a = 255;
      out.At(i, j) = p;
    }
  return out;
}

void BlendImages(const Image& source, Image* destination, int32_t x, int32_t y, int32_t mode) {
  if (mode < 0 || mode > 8) return;
  for (int32_t j = 0; j < source.height; ++j) {
    const int32_t ty = y + j;
    if (ty < 0 || ty >= destination->height) continue;
    for (int32_t i = 0; i < source.width; ++i) {
      const int32_t tx = x + i;
      if (tx < 0 || tx >= destination->width) continue;
      const Rgba& s = source.At(i, j);
      Rgba& d = destination->At(tx, ty);
      const int32_t sa = source.alpha ? s.a : 255;
      const int32_t sc[3] = {s.r, s.g, s.b};
      uint8_t* dc[3] = {&d.r, &d.g, &d.b};
      switch (mode) {
        case 0: {
          // The transparencies multiply: t is what still shows through, n the new alpha and w the
          // source's share of the colour. Over d.a 0 a source of alpha 100 gives t 155, n 100 and
          // w 255, so its colour replaces the old one.
          const int32_t t = (255 - d.a) * (255 - sa) / 255, n = 255 - t;
          if (n > 0) {
            const int32_t w = sa * 255 / n;
            for (int k = 0; k < 3; ++k) *dc[k] = static_cast<uint8_t>((*dc[k] * (255 - w) + sc[k] * w) / 255);
            d.a = static_cast<uint8_t>(n);
          }
          break;
        }
        case 1:
          d = Rgba{s.r, s.g, s.b, static_cast<uint8_t>(destination->alpha ? sa : 255)};
          break;
        case 2:
          d.r = s.r, d.g = s.g, d.b = s.b;
          break;
        default:
          // These modes change colour only and keep the destination's alpha; where the source is
          // transparent the overlay has no effect.
          if (mode == 8 && sa == 0) break;
          for (int k = 0; k < 3; ++k) {
            const int32_t dv = *dc[k], sv = sc[k];
            int32_t v = dv;
            if (mode == 3) v = std::min(255, sv + dv);
            if (mode == 4) v = std::max(0, dv - sv);
            if (mode == 5) v = std::min(dv, sv);
            if (mode == 6) v = std::max(dv, sv);
            if (mode == 7) v = dv * sv / 255;
            // A source value of 128 keeps the destination, less darkens and more brightens: 200 on
            // 100 gives 156, then mixed in by sa.
            if (mode == 8) v = (dv * (255 - sa) + std::min(255, sv * dv / 128) * sa) / 255;
            *dc[k] = static_cast<uint8_t>(v);
          }
          break;
      }
    }
  }
}

namespace {

// One pass over `count` alphas `step` apart: each output is the mean of the
// 2r inputs from -r to r - 1 around it, with a running sum.
void BlurLine(uint8_t* first, int32_t count, int32_t step, int32_t r, bool opaqueEdges,
              std::vector<uint8_t>* scratch) {
  // The line is copied because the outputs overwrite inputs that the running sum still has to
  // drop.
  scratch->resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) (*scratch)[static_cast<size_t>(k)] = first[static_cast<int64_t>(k) * step];
  const int32_t edge = opaqueEdges ? 255 : 0;
  auto at = [&](int64_t k) -> int32_t {
    return k < 0 || k >= count ? edge : (*scratch)[static_cast<size_t>(k)];
  };
  int64_t sum = 0;
  for (int64_t k = -r; k < r; ++k) sum += at(k);
  for (int32_t k = 0; k < count; ++k) {
    first[static_cast<int64_t>(k) * step] = static_cast<uint8_t>(sum / (2 * r));
    // Slides the window by one: the sum takes in k + r and lets go k - r, so the cost of a pixel
    // does not grow with r. With r 1, the alphas 0, 255, 0 become 0, 127, 127.
    sum += at(int64_t{k} + r) - at(int64_t{k} - r);
  }
}

}  // namespace

// Blurs the rows and then, on that result, the columns; together they average a square. The
// colours stay as they are.
void BlurImageAlpha(Image* image, int32_t radius, bool opaqueEdges) {
  if (radius < 1 || image->pixels.empty()) return;
  std::vector<uint8_t> scratch;
  // The alphas lie 4 bytes apart, which holds as long as Rgba is four single bytes.
  auto* alpha = reinterpret_cast<uint8_t*>(image->pixels.data()) + offsetof(Rgba, a);
  for (int32_t y = 0; y < image->height; ++y)
    BlurLine(alpha + static_cast<int64_t>(y) * image->width * 4, image->width, 4, radius, opaqueEdges, &scratch);
  for (int32_t x = 0; x < image->width; ++x)
    BlurLine(alpha + int64_t{x} * 4, image->height, image->width * 4, radius, opaqueEdges, &scratch);
}
