// Placeholder until the report component lands.
