// How a picture fills the video area: stretched over the whole area (the handheld's way, whatever
// the picture's shape), or in proportion, as large as the area holds it with the shape it has on
// the camera, centred, the rest of the area black (bars at the sides or above and below).
//
// The shape is the picture's width x height times its sample aspect (the shape of one pixel, as
// the stream's sequence parameters declare it; the decoder hands it on with each picture). A
// sample aspect of 0 or a negative one means that the stream declares none: square pixels.
#pragma once

#include <cstdint>

enum class PictureFit {
  kStretch,
  kKeepAspect,
};

struct PictureRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PictureRect&) const = default;
};

// Where a picture of pictureWidth x pictureHeight with that sample aspect is shown in an area of
// areaWidth x areaHeight. Stretched: the whole area. In proportion: the fitted size, its width and
// height even (the overlay's chroma planes are at half resolution) and at least 2, centred; the
// whole area when the picture's or the area's size is unknown (0).
PictureRect FitPicture(PictureFit fit, int32_t areaWidth, int32_t areaHeight, int32_t pictureWidth,
                       int32_t pictureHeight, int32_t sampleAspectNum, int32_t sampleAspectDen);
