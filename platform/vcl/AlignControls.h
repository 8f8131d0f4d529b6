#pragma once

class QWidget;

// Lays out the direct children of a container: aligned controls first (top, bottom, left,
// right, then the one that fills the rest, each group in creation order), then the anchored
// ones, which keep their distances to the edges they are anchored to as the container grows.
void AlignControls(QWidget* container);

// Chains the focus through the controls of a form in their tab order, depth first, so Tab
// visits them as the form lists them.
void ApplyTabOrder(QWidget* form);
