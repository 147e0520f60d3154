-- The sample database of the README: orders of a few customers in a few
-- regions, made the same every time.
--   sqlite3 out/sample.db < examples/sample.sql
-- The view orders_by_region lists the orders as the sample templates group
-- them: by region, then customer.
PRAGMA foreign_keys = ON;
DROP VIEW IF EXISTS orders_by_region;
DROP TABLE IF EXISTS orders;
DROP TABLE IF EXISTS products;
DROP TABLE IF EXISTS customers;

CREATE TABLE customers (
  id     INTEGER PRIMARY KEY,
  name   VARCHAR(24) NOT NULL,
  region VARCHAR(16) NOT NULL
);
INSERT INTO customers VALUES
  (1, 'Alder Timber', 'North'),
  (2, 'Birch Books', 'North'),
  (3, 'Cedar Cafe', 'North'),
  (4, 'Dune Surf Shop', 'South'),
  (5, 'Elm & Oak Deli', 'South'),
  (6, 'Fig Tree Florist', 'South'),
  (7, 'Granite Works', 'East'),
  (8, 'Harbour Supplies', 'East'),
  (9, 'Iris Łąka Studio', 'East'),
  (10, 'Juniper Garage', 'West'),
  (11, 'Kestrel Print', 'West'),
  (12, 'Šilas Bakery', 'West');

CREATE TABLE products (
  id    INTEGER PRIMARY KEY,
  name  VARCHAR(20) NOT NULL,
  price DECIMAL(8,2) NOT NULL
);
INSERT INTO products VALUES
  (1, 'Pencils, box of 12', 3.60),
  (2, 'Notebook A5', 2.45),
  (3, 'Printer paper', 5.99),
  (4, 'Stapler', 12.50),
  (5, 'Desk lamp', 34.00),
  (6, 'Ink cartridge', 21.75),
  (7, 'Envelopes, 50', 4.20),
  (8, 'Whiteboard pens', 6.80);

CREATE TABLE orders (
  order_no    INTEGER PRIMARY KEY,
  order_date  TEXT NOT NULL,
  customer_id INTEGER NOT NULL REFERENCES customers,
  product_id  INTEGER NOT NULL REFERENCES products,
  qty         INTEGER NOT NULL
);
-- 300 orders spread over a year, the customers, the products and the
-- quantities stepping through their ranges at different strides.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO orders
  SELECT i, date('2024-01-01', '+' || ((i * 37) % 366) || ' days'), (i * 7 + i / 13) % 12 + 1,
         (i * i * 3 + i / 5) % 8 + 1, (i * i) % 11 + 1
  FROM n;

CREATE VIEW orders_by_region AS
  SELECT o.order_no, o.order_date, c.region, c.name AS customer, p.name AS product, o.qty,
         printf('%.2f', p.price) AS price
  FROM orders o
  JOIN customers c ON c.id = o.customer_id
  JOIN products p ON p.id = o.product_id
  ORDER BY c.region, c.name, o.order_no;
