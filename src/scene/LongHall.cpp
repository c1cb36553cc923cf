// Corridor geometry, drawn afresh in immediate mode every frame.
#include "scene/LongHall.h"

#include <GL/gl.h>

#include "scene/GLColor.h"
#include "scene/lights.h"

namespace {
// The first segment sits in front of the rest, which follow every 28 units
// and overlap their neighbours by two rows of tiles.
constexpr float firstSegmentZ = 18.0f;
constexpr int segmentStep = 14;  // centres at -14 * i for odd i below 30
constexpr int lastSegmentIndex = 30;

// Where the floor panel's y = 0 plane lies from the segment centre, and
// the half-width of the walls' plane.
constexpr float floorDrop = -4.0f;
constexpr float wallDrop = -5.0f;
}  // namespace

float cornerHeight(int gridCol, int gridRow, float peakHeight)
{
    return (gridCol % 2 != 0 && gridRow % 2 != 0) ? peakHeight : 0.0f;
}

LongHall::LongHall()
{
    LongHall::reset();
}

void LongHall::reset()
{
    GLObject::reset();
    floorSize = 32.0f;
    tileCount = 16.0f;
    tileSize = floorSize / tileCount;
    peakHeight = 1.0f;
}

void LongHall::display()
{
    GLObject::display();

    glMaterialfv(GL_FRONT, GL_AMBIENT, hallAmbient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, hallSpecular);
    glMaterialf(GL_FRONT, GL_SHININESS, hallShininess);

    glPushMatrix();
    glTranslatef(0.0f, 0.0f, firstSegmentZ);
    displayHoll();
    glPopMatrix();

    for (int i = 1; i < lastSegmentIndex; i += 2) {
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, static_cast<float>(-segmentStep * i));
        displayHoll();
        glPopMatrix();
    }
}

void LongHall::displayHoll()
{
    // Each rotation comes before its translation, so the drop is taken in
    // the turned frame and every panel's relief points into the segment.
    glPushMatrix();  // floor
    glTranslatef(0.0f, floorDrop, 0.0f);
    displayFloor();
    glPopMatrix();

    glPushMatrix();  // ceiling
    glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, floorDrop, 0.0f);
    displayFloor();
    glPopMatrix();

    glPushMatrix();  // right wall
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, wallDrop, 0.0f);
    displayFloor();
    glPopMatrix();

    glPushMatrix();  // left wall
    glRotatef(-90.0f, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, wallDrop, 0.0f);
    displayFloor();
    glPopMatrix();
}

void LongHall::displayFloor()
{
    const float half = floorSize / 2;
    for (int i = 0; static_cast<float>(i) < tileCount; ++i) {
        for (int j = 0; static_cast<float>(j) < tileCount; ++j) {
            const float x0 = tileSize * static_cast<float>(j) - half;
            const float z0 = tileSize * static_cast<float>(i) - half;
            const float x1 = x0 + tileSize;
            const float z1 = z0 + tileSize;

            glMaterialfv(GL_FRONT, GL_DIFFUSE, (i + j) % 2 == 0 ? GLColor::GREEN : GLColor::GREEN2);
            glBegin(GL_QUADS);
            glNormal3d(0.0, 1.0, 0.0);
            glVertex3d(x0, cornerHeight(j, i, peakHeight), z0);
            glVertex3d(x1, cornerHeight(j + 1, i, peakHeight), z0);
            glVertex3d(x1, cornerHeight(j + 1, i + 1, peakHeight), z1);
            glVertex3d(x0, cornerHeight(j, i + 1, peakHeight), z1);
            glEnd();
        }
    }
}
