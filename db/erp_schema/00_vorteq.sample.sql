-- The demo database's ERP user: the HTTP Basic credentials MOLVANTA / molvanta.
CREATE USER MOLVANTA IDENTIFIED BY molvanta;
GRANT VORTEQ_USER TO MOLVANTA;
