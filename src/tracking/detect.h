// Face detection: find the viewer's face in an upright frame, circle it
// and queue it as an observation for the next frame of the view.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "tracking/face_circle.h"
#include "view/FaceObservation.h"

// Detection runs on a half-size image; results come back by this factor.
constexpr int detectScale = 2;
constexpr double detectScaleFactor = 1.1;
constexpr int detectMinNeighbours = 2;
constexpr int detectMinSide = 30;  // half-size pixels: 60 in the frame

// Half-size image dimensions for a frame: each side halved, rounding down.
cv::Size halfSize(const cv::Size& frameSize);

// Centre and radius in the frame of a face found in the half-size image;
// halves round to the even neighbour.
FaceCircle faceCircle(const cv::Rect& halfSizeFace);

// The observation of a face: its radius, and its centre less the
// reference point (refX, refY).
FaceObservation observationOf(const FaceCircle& face, float refX, float refY);

// The face to follow: the largest, then the topmost, then the leftmost,
// so the choice does not flip with the order the detector returns.
const cv::Rect& chooseFace(const std::vector<cv::Rect>& faces);

// Finds the face, draws its circle into img, queues its observation and
// shows img in the "result" window.
void detectAndDraw(cv::Mat& img, cv::CascadeClassifier& cascade);
