// The labels of the display's video area, one per layer (VideoLabel.h), kept in the form they are
// blended in: the bitmap converted once, when it is set, into luma, blue and red difference
// (studio-range BT.601, chroma at half resolution) with its coverage, so that blending into a
// picture costs one weighted mean a pixel of the label and nothing where no label is set.
//
// Not thread-safe: the display keeps it under its display lock. Set and Clear allocate; Blend never
// does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "playback/VideoLabel.h"

class VideoLabels {
 public:
  // The distance of a label placed at a corner from the area's edges, in pixels.
  static constexpr int32_t kMarginPixels = 4;

  // A label converted for blending. Made outside the display lock (Convert), moved in under it.
  struct Converted {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> luma, lumaAlpha;         // width x height
    std::vector<uint8_t> blue, red, chromaAlpha;  // (width + 1) / 2 x (height + 1) / 2
    bool IsEmpty() const { return width <= 0 || height <= 0; }
  };
  static Converted Convert(const LabelBitmap& bitmap);

  // The layer's label from now on; an empty one clears the layer.
  void Set(LabelLayer layer, Converted label, LabelPlace place);
  void Clear(LabelLayer layer);
  bool Any() const { return m_count > 0; }
  bool Has(LabelLayer layer) const;

  // Where a label of width x height sits in an area of areaWidth x areaHeight: its top-left corner,
  // on even coordinates (the chroma planes are at half resolution). It may reach past the area's
  // edges when it is larger than the area; Blend clips it.
  static void PlaceIn(LabelPlace place, int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight,
                      int32_t* left, int32_t* top);
  // The rectangle that the layer's label covers in such an area (0 x 0 when the layer is empty).
  void BoxOf(LabelLayer layer, int32_t areaWidth, int32_t areaHeight, int32_t* left, int32_t* top, int32_t* width,
             int32_t* height) const;

  // Blends every layer's label, in layer order, into a planar YUV 4:2:0 picture of width x height:
  // planes[0] luma, planes[1] blue difference (U), planes[2] red difference (V), each with its pitch.
  void Blend(uint8_t* const planes[3], const int pitches[3], int32_t width, int32_t height) const;

 private:
  struct Layer {
    Converted label;
    LabelPlace place = LabelPlace::kCentre;
  };
  static void BlendOne(const Layer& layer, uint8_t* const planes[3], const int pitches[3], int32_t width,
                       int32_t height);

  std::array<Layer, static_cast<size_t>(LabelLayer::kCount)> m_layers;
  int m_count = 0;  // layers that hold a label
};
