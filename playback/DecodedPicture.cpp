/*
 * Copies a decoder frame's plane pointers, line sizes and shape into a plain struct; it takes no
 * reference, so the caller must keep the frame alive.
 */
#include "playback/DecodedPicture.h"

extern "C" {
#include <libavutil/frame.h>
}

DecodedPicture PictureOfFrame(const AVFrame* frame) {
  DecodedPicture picture;
  for (int plane = 0; plane < 4; ++plane) {
    picture.planes[plane] = frame->data[plane];
    picture.pitches[plane] = frame->linesize[plane];
  }
  picture.width = frame->width;
  picture.height = frame->height;
  picture.format = frame->format;
  picture.sampleAspectNum = frame->sample_aspect_ratio.num;
  picture.sampleAspectDen = frame->sample_aspect_ratio.den;
  picture.frame = frame;
  return picture;
}
