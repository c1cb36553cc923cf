// Whether an observation is of a face pasted at a known place (its centre,
// taken back to frame pixels through the reference point of the moment,
// and its radius, within a share of the pasted face's side (the cascade's
// box is not the photograph's).
#pragma once

#include "support/in_process_tracking.h"
#include "support/photos.h"
#include "view/FaceObservation.h"

// The reference point the program starts with, as the design gives it
// (340, not 240): what the first observations are measured from.
constexpr float startReferenceX = 320.0f;
constexpr float startReferenceY = 340.0f;

constexpr double onFaceCentreTolerance = 0.1;
constexpr double onFaceRadiusTolerance = 0.15;

void expectOnFace(const FaceObservation& o, const PastedFace& face);

// Exactly the observation of the circle the detector's recipe gives,
// seen from the reference point (refX, refY).
void expectObservationOf(const FaceObservation& o, const ExpectedCircle& circle, float refX, float refY);
