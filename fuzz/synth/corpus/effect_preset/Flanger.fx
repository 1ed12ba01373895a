Debut
  Nom "Flanger"
  Commentaire "A slow sweep between 1 and 5 ms"
  ActiviteFlanger 2
  DebutFlanger
    DelaiMin 1000
    DelaiMax 5000
    Periode 4000
    Puissance 70
  FinFlanger
Fin
