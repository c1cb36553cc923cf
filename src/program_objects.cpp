// The program-wide objects with constructors, defined together so that
// they are built in this order before main and torn down in reverse.
#include <queue>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "scene/LongHall.h"
#include "tracking/camera.h"
#include "tracking/cascade_path.h"
#include "tracking/tracking.h"
#include "view/FaceObservation.h"

LongHall hall;
std::queue<FaceObservation> peekQue;
std::string cameraDevice = "/dev/video0";
std::string cascadeName = std::string(cascadeRoot) + "/" + cascadeSubPath;
cv::Mat frame;
cv::Mat frameCopy;
cv::CascadeClassifier cascade;
