// Placeholder until the viewer parameters land.
